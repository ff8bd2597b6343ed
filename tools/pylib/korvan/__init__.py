"""korvan: the files of a korvan run, and the companion programs' logic.

The files of a run, one module a kind:

  inp         the INPUT file: its keyword lines in a structure, and a rewrite
              of given lines, values or codes that keeps every other byte
  dat         data files (DAT, DUO, NEU) and the weights of normalised counts
  intfile     intensity files
  hkl         the merged reflection list (hkl)
  plotfile    the plot file (plt)
  listing     korvan's screen listing, kept in a file
  cycfile     the CYCLE file: every refined parameter in every cycle
  layout      number fields as korvan writes them
  run         a run's folder read into plain objects and numpy arrays
  series      a korvan-series folder: its patterns, table and figure
  capacity    what a run holds, as korvan's banner says it

The rules every program keeps:

  errors      InputError, the error of every reader
  atomic      output files written whole or not at all, never over an
              input; inputs read as regular files only
  interrupt   signals and system errors as one line and a documented status
  folderlock  a series folder owned by one process at a time
  early       the signals of a program while it still loads its modules

The pattern and the phases:

  symbols     space-group symbols and Laue classes of the INPUT file
  phases      phases from a CIF file or a name, symbol and cell
  profile     the Caglioti width of a reflection
  groups      overlap groups of reflections and the equal sharing of a group
  background  the background of a pattern from the counts alone
  align       the alignment of a model with a pattern before least squares
  ends        the ends of a range clear of every reflection component
  verdict     the verdict on a finished fit: good, or poor and why
  serial      serial correlation of the residuals (Durbin-Watson, Berar-Lelann)
  start       the start of a pattern of a series from the one before it
  judge       the verdict on every pattern of a series
  trend       trends of a series: a weighted polynomial through a column

The programs (each launcher in bin/ only finds this package and calls main):

  new         korvan-new: a starting INPUT file from a measurement and phases
  fit         korvan-fit: the staged refinement of an INPUT file
  seriescli   korvan-series: a series of patterns fitted with one model
  plot        korvan-plot: the figure of a fit
  export      korvan-export: one phase's intensities for structure solution

Every reader raises InputError for a fault in a file, with the file and the
line in its message.  The programs find this package relative to their own
place: ../lib/python in the build tree, ../share/korvan/python where
installed, pylib beside them in the source tree (each launcher's first
lines).
"""

from .errors import InputError

__all__ = ["InputError"]
