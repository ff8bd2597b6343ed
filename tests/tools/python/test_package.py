"""The package's own description: its docstring names every module of the
package once, and no module that is not there."""
import os
import re
import unittest

import korvan


class Docstring(unittest.TestCase):
    def test_every_module_is_described_once(self):
        here = os.path.dirname(korvan.__file__)
        modules = sorted(f[:-3] for f in os.listdir(here) if f.endswith(".py") and f != "__init__.py")
        listed = re.findall(r"^  ([a-z_]+)  ", korvan.__doc__, re.M)
        self.assertEqual(len(listed), len(set(listed)), f"described twice: {listed}")
        self.assertEqual(sorted(listed), modules,
                         "the docstring of tools/pylib/korvan/__init__.py lists the modules of the package")


if __name__ == "__main__":
    unittest.main()
