"""The width of a reflection: the Caglioti form of the full width at half
maximum, FWHM^2 = U tan^2(theta) + V tan(theta) + W, with theta half the
2-theta angle (G. Caglioti, A. Paoletti and F. P. Ricci, Nucl. Instrum. 3
(1958) 223-228).  The one home of the rule for the companions."""

import math


def caglioti(uvw, tth):
    """The squared FWHM (degrees squared) at 2-theta TTH (degrees) of the
    half-width parameters UVW = (U, V, W)."""
    t = math.tan(math.radians(tth / 2.0))
    return uvw[0] * t * t + uvw[1] * t + uvw[2]


def fwhm(uvw, tth):
    """The FWHM in degrees at 2-theta TTH (0 where its square is not
    positive)."""
    h2 = caglioti(uvw, tth)
    return math.sqrt(h2) if h2 > 0 else 0.0
