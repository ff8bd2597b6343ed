"""The width of a reflection: the Caglioti form of the full width at half
maximum, FWHM^2 = U tan^2(theta) + V tan(theta) + W, with theta half the
2-theta angle (G. Caglioti, A. Paoletti and F. P. Ricci, Nucl. Instrum. 3
(1958) 223-228), and for profile function 9 its combination with the
Lorentzian FWHM X tan(theta) + Y / cos(theta) of the phase's TCH line
(P. Thompson, D. E. Cox and J. B. Hastings, J. Appl. Cryst. 20 (1987)
79-83), as korvan forms it (src/refine/tch.h); and the window of a peak
that keeps its Lorentzian tails.  The one home of the rules for the
companions."""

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


# The coefficients of Thompson, Cox and Hastings (1987), eqs. 4 and 5.
_TCH_FWHM = (1.0, 2.69269, 2.42843, 4.47163, 0.07842, 1.0)
_TCH_ETA = (1.36603, -0.47719, 0.11116)


def lorentz(xy, tth):
    """The Lorentzian FWHM X tan(theta) + Y / cos(theta) (degrees) at 2-theta
    TTH of XY = (X, Y); 0 where it comes out below 0 (korvan takes it so)."""
    th = math.radians(tth / 2.0)
    gl = xy[0] * math.tan(th) + xy[1] / math.cos(th)
    return gl if gl > 0 else 0.0


def tch(gg, gl):
    """(FWHM, eta) of the pseudo-Voigt that stands for the Voigt of Gaussian
    FWHM GG and Lorentzian FWHM GL."""
    f5 = sum(c * gg ** (5 - k) * gl ** k for k, c in enumerate(_TCH_FWHM))
    f = f5 ** 0.2 if f5 > 0 else 0.0
    q = gl / f if f > 0 else 0.0
    eta = sum(c * q ** (k + 1) for k, c in enumerate(_TCH_ETA))
    return f, eta


def phase_fwhm(uvw, tth, xy=None):
    """The FWHM of a reflection at 2-theta TTH of a phase: the Caglioti one,
    or with the Lorentzian widths XY of profile 9 the combined one."""
    gg = fwhm(uvw, tth)
    if xy is None:
        return gg
    return tch(gg, lorentz(xy, tth))[0]


def tch_start(uvw, tth):
    """Starting U, V, W and X, Y of profile 9 from Caglioti widths UVW that
    describe the measured peaks: at the middle angle TTH the Gaussian and
    the Lorentzian FWHM are taken equal, each the measured FWHM over the
    combined width of two equal ones (1.6346), the Lorentzian one as
    Y / cos(theta) alone (X = 0)."""
    f = fwhm(uvw, tth)
    one = tch(1.0, 1.0)[0]
    s = 1.0 / (one * one)
    y = f / one * math.cos(math.radians(tth / 2.0))
    return [u * s for u in uvw], [0.0, y]


# The heights at the centre of the unit-area, unit-FWHM Gaussian and
# Lorentzian (korvan's profiles 1 and 2).
_GAUSS_TOP = 2.0 * math.sqrt(math.log(2.0) / math.pi)
_LORENTZ_TOP = 2.0 / math.pi


def window(height, sigma, eta, least, most, tail=1.0):
    """The peak window (FWHM on each side, korvan's COR field 1) that a
    pseudo-Voigt of Lorentzian fraction ETA and net HEIGHT (counts above the
    background) needs: the smallest whole number from LEAST on at whose ends
    the Lorentzian part, eta (2/pi) / (1 + 4 u^2) of a unit-FWHM peak at u
    FWHM from its centre, has fallen to TAIL standard deviations SIGMA of
    the counts (the Gaussian part is below 1e-10 of the top beyond 3 FWHM);
    at most MOST.  A window that cuts higher tails leaves a step at each end
    of every strong peak that no parameter of the fit can follow."""
    if not (height > 0 and sigma > 0 and eta > 0):
        return least
    top = eta * _LORENTZ_TOP + (1.0 - eta) * _GAUSS_TOP
    ratio = eta * _LORENTZ_TOP * height / (top * tail * sigma)
    u = math.sqrt(max(ratio - 1.0, 0.0) / 4.0)
    return float(min(max(least, math.ceil(u)), most))
