"""The error every reader of the package raises for a fault in a file."""

import math


class InputError(Exception):
    """A fault in a file the user gave, with the file and line it is in."""


def read_text_lines(path):
    """The lines of a text file (latin-1, any line end); a last empty line
    after the final line end is dropped."""
    from .atomic import read_bytes
    text = read_bytes(path).decode("latin-1")
    lines = text.replace("\r\n", "\n").replace("\r", "\n").split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return lines


def field_number(text, path, lineno, what=None):
    """A number of a fixed-format field or a token of a record (WHAT names
    the quantity, else the value's own text does); asterisks mean the value
    overflowed."""
    if "*" not in text:
        try:
            v = float(text)
        except ValueError:
            v = None
        if v is not None and math.isfinite(v):
            return v
    # (the message is made only for a value that is not read)
    t = text.strip()
    where = f"{path}, line {lineno}"
    if "*" in text:
        raise InputError(f"{where}: the {what} overflowed its field ({t})" if what
                         else f"{where}: a value overflowed its field ({t})")
    if v is None:
        raise InputError(f"{where}: the {what} is not a number ({t!r})" if what
                         else f"{where}: {t!r} is not a number") from None
    raise InputError(f"{where}: the {what} is not a finite number ({t!r})" if what
                     else f"{where}: {t!r} is not a finite number")
