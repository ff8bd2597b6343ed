"""The verdict on every pattern of a series: good or poor, and why.

The patterns are judged in series order, each against the good patterns
before it:

- a pattern whose run did not go to its end (korvan stopped, or could not
  start) is poor;
- the first pattern that ran to its end is good: there is nothing to
  compare it with (the template was made for the series);
- any later one is poor when its Gof is above GOF_RATIO times the median
  Gof of the last HISTORY good patterns (Gof = Rwp / Rexp: the fit is that
  much worse than the counting statistics of its own pattern allow, against
  what the model reached on its neighbours), or when its Rwp is above
  RWP_JUMP times the Rwp of the last good pattern, scaled by the rise of
  Rexp where Rexp rose (a pattern of fewer counts may have a larger Rwp);
- every other pattern is good.

The rule looks only backwards, so that a sequential series can judge each
pattern when its fit has ended (and retry it, and let only a good pattern
start the next); the table written afterwards applies the same rule to the
same numbers and gives the same verdicts.
"""

import math

GOF_RATIO = 1.5
RWP_JUMP = 1.5
HISTORY = 5

GOOD = "good"
POOR = "poor"


def _median(v):
    s = sorted(v)
    n = len(s)
    return s[n // 2] if n % 2 else 0.5 * (s[n // 2 - 1] + s[n // 2])


def _num(v):
    try:
        x = float(v)
    except (TypeError, ValueError):
        return None
    return x if math.isfinite(x) else None


def _g(v):
    return f"{v:.4g}"


class Judge:
    """Judges the patterns of a series one after the other (in series
    order): next() gives the verdict and the reason of one pattern and
    remembers it when it is good."""

    def __init__(self):
        self.good_gof = []      # Gof of the good patterns so far
        self.last = None        # (label, Rwp, Rexp) of the last good pattern

    def next(self, status, r, label=""):
        """(verdict, reason) of a pattern whose run ended with STATUS (an
        int; None: not run) with the agreement factors R (a dict with Rwp,
        Rexp, Gof).  LABEL names the pattern in a later reason."""
        verdict, reason = self.verdict(status, r)
        if verdict == GOOD:
            self.good_gof.append(_num(r.get("Gof")))
            self.last = (label, _num(r.get("Rwp")), _num(r.get("Rexp")))
        return verdict, reason

    def verdict(self, status, r):
        """(verdict, reason) of a pattern, without remembering it."""
        if status is None:
            return POOR, "not run"
        if status != 0:
            return POOR, "korvan stopped" if status == 1 else "korvan could not start"
        r = r or {}
        gof, rwp, rexp = _num(r.get("Gof")), _num(r.get("Rwp")), _num(r.get("Rexp"))
        if gof is None or rwp is None:
            return POOR, "no agreement factors"
        if not self.good_gof:
            return GOOD, ""
        ref = _median(self.good_gof[-HISTORY:])
        if gof > GOF_RATIO * ref:
            return POOR, f"Gof {_g(gof)} above {GOF_RATIO:g} x {_g(ref)} of the good patterns before it"
        label, last_rwp, last_rexp = self.last
        scale = max(1.0, rexp / last_rexp) if rexp and last_rexp else 1.0
        if last_rwp is not None and rwp > RWP_JUMP * last_rwp * scale:
            return POOR, f"Rwp {_g(rwp)} jumped from {_g(last_rwp)} of {label or 'the last good pattern'}"
        return GOOD, ""

    def best(self, tries):
        """The index of the best of several fits of one pattern: TRIES holds
        (status, r); a good one before a poor one, then the lowest Gof, then
        the first."""
        def key(i):
            status, r = tries[i]
            verdict, _ = self.verdict(status, r)
            gof = _num((r or {}).get("Gof")) if status == 0 else None
            return (verdict != GOOD, gof if gof is not None else math.inf, i)
        return min(range(len(tries)), key=key)


def judge_all(patterns):
    """[(verdict, reason)] of PATTERNS: (status, r, label) in series order."""
    j = Judge()
    return [j.next(status, r, label) for status, r, label in patterns]
