// Peak shapes of unit area and unit full width at half maximum, written from
// their definitions in double precision.
#include <cmath>
#include <numbers>

#include "synth/synth.h"

namespace synth {

namespace {

constexpr double pi = std::numbers::pi;
const double ln2 = std::log(2.0);

// Gaussian of unit area and unit FWHM: sigma = 1 / sqrt(8 ln 2).
double gauss(double x) { return std::sqrt(4 * ln2 / pi) * std::exp(-4 * ln2 * x * x); }

// Lorentzian of unit area and unit FWHM: half width 1/2.
double lorentz(double x) { return (2 / pi) / (1 + 4 * x * x); }

// Pearson VII of exponent m: (1 + C x^2)^-m, C chosen for unit FWHM, scaled
// to unit area with the Beta function: integral = sqrt(pi / C) G(m - 1/2) / G(m).
double pearson(double x, double m) {
    double C = 4 * (std::pow(2.0, 1 / m) - 1);
    double norm = std::exp(std::lgamma(m) - std::lgamma(m - 0.5)) * std::sqrt(C / pi);
    return norm * std::pow(1 + C * x * x, -m);
}

// Edgeworth series about the unit-FWHM Gaussian with third cumulant k3 and
// fourth cumulant k4 (in units of FWHM^3, FWHM^4), including the k3^2 term:
// phi(t)/s [1 + g1/6 He3(t) + g2/24 He4(t) + g1^2/72 He6(t)], t = x/s,
// g1 = k3/s^3, g2 = k4/s^4, with the probabilists' Hermite polynomials.
double edgeworth(double x, double k3, double k4) {
    double s = 1 / std::sqrt(8 * ln2);
    double t = x / s;
    double t2 = t * t;
    double he3 = t * t2 - 3 * t;
    double he4 = t2 * t2 - 6 * t2 + 3;
    double he6 = t2 * t2 * t2 - 15 * t2 * t2 + 45 * t2 - 15;
    double g1 = k3 / (s * s * s), g2 = k4 / (s * s * s * s);
    return gauss(x) * (1 + g1 / 6 * he3 + g2 / 24 * he4 + g1 * g1 / 72 * he6);
}

// Two concentric Gaussians: the broad one of FWHM w and height 2h, the
// narrow one of FWHM w/2 and height h; w for unit FWHM of the sum, h for unit
// area.
double double_gauss(double x) {
    static const double w = 1 / double_gauss_half_width();
    // Area: 2h * w * sqrt(pi / (4 ln 2)) + h * (w / 2) * sqrt(pi / (4 ln 2)).
    static const double h = 1 / (2.5 * w * std::sqrt(pi / (4 * ln2)));
    double u = x / w;
    return h * (2 * std::exp(-4 * ln2 * u * u) + std::exp(-4 * ln2 * 4 * u * u));
}

}  // namespace

double double_gauss_half_width() {
    // f(u) = 2 exp(-4 ln2 u^2) + exp(-16 ln2 u^2), f(0) = 3; the half maximum
    // lies where f = 1.5.  Returns that u (in units of the broad FWHM) times 2,
    // i.e. the FWHM of the sum in those units.
    double lo = 0, hi = 1;
    for (int i = 0; i < 200; ++i) {
        double mid = 0.5 * (lo + hi);
        double f = 2 * std::exp(-4 * ln2 * mid * mid) + std::exp(-16 * ln2 * mid * mid);
        (f > 1.5 ? lo : hi) = mid;
    }
    return 2 * 0.5 * (lo + hi);
}

double shape_value(int shape, double x, double p1, double p2) {
    switch (shape) {
        case GAUSS: return gauss(x);
        case LORENTZ: return lorentz(x);
        case PEARSON15: return pearson(x, 1.5);
        case PEARSON2: return pearson(x, 2.0);
        case EDGEWORTH: return edgeworth(x, p1, p2);
        case PSEUDO_VOIGT: return p1 * lorentz(x) + (1 - p1) * gauss(x);
        case PEARSON_M: return pearson(x, p1);
        case DOUBLE_GAUSS: return double_gauss(x);
        default: return 0;
    }
}

}  // namespace synth
