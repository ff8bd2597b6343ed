"""The error every reader of the package raises for a fault in a file."""

import math


class InputError(Exception):
    """A fault in a file the user gave, with the file and line it is in."""


def read_text_lines(path):
    """The lines of a text file (latin-1, any line end); a last empty line
    after the final line end is dropped."""
    try:
        with open(path, "r", encoding="latin-1", newline=None) as f:
            lines = f.read().split("\n")
    except OSError as e:
        raise InputError(f"{path}: cannot be read ({e.strerror})") from None
    if lines and lines[-1] == "":
        lines.pop()
    return lines


def field_number(text, path, lineno, what):
    """A number of a fixed-format field; asterisks mean the value overflowed."""
    if "*" in text:
        raise InputError(f"{path}, line {lineno}: the {what} overflowed its field ({text.strip()})")
    try:
        v = float(text)
    except ValueError:
        raise InputError(f"{path}, line {lineno}: the {what} is not a number ({text.strip()!r})") from None
    if not math.isfinite(v):
        raise InputError(f"{path}, line {lineno}: the {what} is not a finite number ({text.strip()!r})")
    return v
