"""Every space-group symbol of a list, turned into its Hermann-Mauguin name by
korvan-export, is known to gemmi with the same Laue class and centring.
Arguments: the korvan-export program, the symbol list."""
import sys
from importlib.machinery import SourceFileLoader
from importlib.util import module_from_spec, spec_from_loader

import gemmi

loader = SourceFileLoader("korvan_export", sys.argv[1])
tool = module_from_spec(spec_from_loader("korvan_export", loader))
loader.exec_module(tool)

bad = 0
count = 0
for line in open(sys.argv[2]):
    if not line.strip() or line.startswith("#"):
        continue
    symbol, laue = line.split()
    count += 1
    got = tool.hm_name(symbol)
    if got is None:
        print(f"{symbol}: not turned into a name")
        bad += 1
        continue
    cen, nl, name = got
    sg = gemmi.find_spacegroup_by_name(name)
    if sg is None:
        print(f"{symbol}: {name} unknown to gemmi")
        bad += 1
        continue
    want_laue = tool.LAUE[int(laue)][1]
    if nl != int(laue) or sg.laue_str() != want_laue or sg.centring_type() != cen:
        print(f"{symbol}: {name}: class {nl} centring {cen}; gemmi {sg.xhm()} {sg.laue_str()} {sg.centring_type()},"
              f" wanted class {laue} ({want_laue})")
        bad += 1
    # The Patterson symmetry of the class and centring is the group's own.
    pat = tool.patterson_name(cen, nl)
    psg = gemmi.find_spacegroup_by_name(pat) if pat else None
    if psg is None or psg.laue_str() != sg.laue_str() or psg.centring_type() != sg.centring_type() \
            or not psg.is_centrosymmetric():
        print(f"{symbol}: Patterson symbol {pat} does not match {sg.xhm()}")
        bad += 1
print(f"{count} symbols, {bad} wrong")
sys.exit(1 if bad or count == 0 else 0)
