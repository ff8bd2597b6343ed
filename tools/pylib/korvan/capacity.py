"""What a korvan run holds, as korvan itself says it.

korvan prints its capacities at the start of every run ("Maximum number of
measured data : 10000", ...; with a LIM line those in force), and a run
asked for more cycles than its CYCLE store holds stops at once with "At most
C cycles fit with N parameters".  The companions read both from korvan's
own output instead of repeating the rules (the rows a cycle takes, the
classic capacities): classic() and cycles_that_fit().
"""

import re

# Cycles a run is asked for to learn how many fit: more than any store holds.
ASK_CYCLES = 2000000000

# The banner lines of the capacities: name -> its label.
BANNER = {
    "phases": "Maximum number of phases",
    "reflections": "Maximum number of reflections",
    "points": "Maximum number of measured data",
    "parameters": "Maximum number of parameters",
    "store": "Max. number of parameters in CYCLE file",
}


def classic(out):
    """The capacities korvan's banner in OUT names ({"points": 10000,
    "reflections": 1000, "parameters": 500, "phases": 3, "store": 5000}
    without a LIM line); those not found are left out."""
    caps = {}
    for name, label in BANNER.items():
        m = re.search(re.escape(label) + r" *: *(\d+)", out)
        if m:
            caps[name] = int(m.group(1))
    return caps


def cycles_that_fit(out):
    """(cycles that fit, variables) from korvan's refusal of too many
    cycles ("At most C cycles fit with N parameters"; "Not one cycle fits
    with N parameters" gives 0); None when the text holds neither."""
    m = re.search(r"At most (\d+) cycles? fits? with (\d+) parameters", out)
    if m:
        return int(m.group(1)), int(m.group(2))
    m = re.search(r"Not one cycle fits with (\d+) parameters", out)
    if m:
        return 0, int(m.group(1))
    return None
