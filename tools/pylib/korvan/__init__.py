"""korvan: reading and writing the files of a korvan run.

One module per kind of file, shared by every companion program:

  inp        the INPUT file: its keyword lines in a structure, and a rewrite
             of given lines, values or codes that keeps every other byte
  dat        DAT data files (and the weights of normalised counts)
  plotfile   the plot file (plt)
  hkl        the merged reflection list (hkl)
  intfile    intensity files
  groups     overlap groups of reflections and the equal sharing of a group
  symbols    space-group symbols of the INPUT file in the usual notation
  atomic     writing output files whole or not at all

Every reader raises InputError for a fault in a file, with the file and the
line in its message.  The programs in bin/ find this package beside them (see
korvan.locate in each program's first lines).
"""

from .errors import InputError

__all__ = ["InputError"]
