// A synthetic powder-pattern generator for the whole-program tests and the
// shipped example.  It is written apart from the program: its own peak
// shapes (defined by their mathematical properties), its own cell metric and
// reflection enumeration, its own Lorentz-polarisation factor, double
// precision throughout, and it includes nothing of the program's sources.
//
// The model it draws (the one the program refines):
//   y(x) = background + sum over reflections k with |xc - 2theta_k| <= WDT F_k
//          of  C_k * AS_k(xc) * P((xc - 2theta_k) / F_k) / F_k
// with x the measured angle, xc = x + t0 + t1 x + t2 x^2 + D cos(x / 2) +
// T sin(x) the corrected angle (D the specimen displacement, T the
// transparency, both in degrees),
// 2theta_k from the cell (and h + m q for satellites) and the reflection's
// wavelength, F_k = sqrt(U tan^2 + V tan + W) the FWHM, P a unit-area shape,
// AS = 1 - asym * sign(D) D^2 / tan(theta_k) for 2theta_k <= RLIM (D = xc -
// 2theta_k in degrees), and C_k the integrated intensity.  The background is
// the polynomial c0..c5 in the reduced angle 2 (xc - mid) / (xmax - xmin) of
// the corrected first and last angles, or linear between background points
// at the measured angle.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace synth {

// ---------------------------------------------------------------- shapes
enum Shape : int {
    GAUSS = 1,         // Gaussian
    LORENTZ = 2,       // Lorentzian
    PEARSON15 = 3,     // Pearson VII, exponent 1.5
    PEARSON2 = 4,      // Pearson VII, exponent 2
    EDGEWORTH = 5,     // Gaussian with third and fourth cumulants p1, p2 (FWHM units)
    PSEUDO_VOIGT = 6,  // eta = p1 Lorentzian + (1 - eta) Gaussian
    PEARSON_M = 7,     // Pearson VII, exponent M = p1
    DOUBLE_GAUSS = 8,  // two concentric Gaussians, FWHM 2 : 1, heights 2 : 1
    TCH = 9,           // pseudo-Voigt of Gaussian FWHM (U, V, W) and Lorentzian FWHM X tan + Y / cos
};

// The pseudo-Voigt that approximates the Voigt of Gaussian FWHM gg and
// Lorentzian FWHM gl (Thompson, Cox and Hastings, J. Appl. Cryst. 20 (1987)
// 79): its FWHM and Lorentzian fraction.
struct Voigt {
    double fwhm = 0, eta = 0;
};
Voigt tch_voigt(double gg, double gl);

// The shape at x (in units of its FWHM): unit area; unit FWHM for every shape
// (for the Edgeworth shape that of its Gaussian).
double shape_value(int shape, double x, double p1, double p2);

// The width, in units of the FWHM of its broad member, at which the double
// Gaussian has its half maximum (found by bisection).
double double_gauss_half_width();

// ---------------------------------------------------------------- lattice
struct Cell {
    double a = 0, b = 0, c = 0, alpha = 90, beta = 90, gamma = 90;  // Angstrom, degrees
};

// 1/d^2 of the vector H = (h1, h2, h3) in reciprocal-lattice units.
double inv_d2(const Cell& cell, const std::array<double, 3>& H);

// Whether (h, k, l) is allowed by the lattice centring P, A, B, C, I, F, R
// (R: obverse, hexagonal axes).
bool centring_allows(char centring, int h, int k, int l);

// One distinct position of a phase: every (h, k, l, m) with this d, for one
// wavelength component.
struct Position {
    int h = 0, k = 0, l = 0, m = 0;  // one member
    int comp = 1;                    // 1 or 2
    double d = 0;                    // Angstrom
    double tth = 0;                  // 2-theta, degrees
    double fwhm = 0;                 // degrees
    double eta = 0;                  // TCH: the Lorentzian fraction
    double area = 0;                 // integrated intensity C
    int group = 0;                   // index of the d (the same for both components)
};

// The distinct d-spacings (descending) of a phase down to dmin: main
// reflections allowed by the centring, and satellites h + m q with
// 1 <= |m| <= order of allowed (h, k, l).  Equal d within 1e-9 relative
// counts as one.
std::vector<double> distinct_d(const Cell& cell, char centring, const std::array<double, 3>& q, int order,
                               double dmin);

// Members (h, k, l, m) of a d found by distinct_d: the first one met.
struct Member {
    int h, k, l, m;
    double d;
};
std::vector<Member> distinct_members(const Cell& cell, char centring, const std::array<double, 3>& q,
                                     int order, double dmin);

// 2-theta in degrees of spacing d at wavelength lambda (0 when not reached).
double two_theta(double d, double lambda);

// Lorentz-polarisation factor of geometry igeo (1 to 6) at the Bragg angle
// theta (radians); cthm the monochromator 2-theta (or the polarisation
// fraction for igeo 4), ctha the analyser 2-theta (igeo 4).
double lorentz_pol(int igeo, double cthm, double ctha, double theta);

// ---------------------------------------------------------------- pattern
struct Phase {
    Cell cell;                       // truth
    char centring = 'P';
    std::array<double, 3> q{0, 0, 0};
    int order = 0;
    double U = 0, V = 0, W = 0;
    double p1 = 0, p2 = 0, asym = 0;
    double X = 0, Y = 0;             // TCH: Lorentzian FWHM X tan(theta) + Y / cos(theta)
    double sl = 0, hl = 0;           // TCH: axial divergence, S/L and H/L (Finger, Cox and Jephcoat 1994)
    // Integrated intensities of the component-1 positions: uniform in
    // [area_min, area_max], drawn from this start in order of decreasing d.
    uint64_t draw = 1;
    double area_min = 100, area_max = 1000;
    std::vector<double> areas;       // when not empty: the areas in that order instead
    // Filled by make_pattern: every position inside the measured range.
    std::vector<Position> positions;
};

struct Experiment {
    int shape = GAUSS;
    int igeo = 3;
    double cthm = 26.6, ctha = 0;     // as the COR line gives them
    double lambda1 = 1.540560, lambda2 = 0, ratio = 0;
    double t0 = 0, t1 = 0, t2 = 0;    // zeropoint and peak shift, degrees
    double disp = 0, transp = 0;      // specimen displacement D and transparency T, degrees
    double wdt = 8, rlim = 0;         // window in FWHM, asymmetry limit (degrees 2-theta)
    // TCH with an axial divergence: beyond this many FWHM from a position
    // (and its largest shift) its plain TCH shape, whose far tails the
    // divergence moves by a small part of their distance only (0: the
    // average over the divergence in the whole window).
    double axial_wdt = 0;
    double start = 20, step = 0.015625;
    int npoints = 1000;
    bool poly_background = true;
    std::array<double, 6> c{0, 0, 0, 0, 0, 0};
    std::vector<std::pair<double, double>> bg_points;  // (2-theta, counts)
    bool noise = false;
    uint64_t noise_start = 12345;
    bool sigma_from_counts = false;  // sigma = sqrt(observed) instead of sqrt(expected)
    double temp = 295;
};

struct Pattern {
    std::vector<double> x, y, sigma, back, truth;  // measured angle, observed, sigma, background, noise-free
};

// Corrected angle of a measured angle.
double corrected(const Experiment& e, double x);

// Positions of every phase inside the corrected measured range with their
// widths and areas (component 2 area = ratio * area1 * LP(theta2) / LP(theta1)
// with the Lorentz-polarisation factors at the angles of lp_cells, the
// program's starting cells, when given), then the pattern.
Pattern make_pattern(const Experiment& e, std::vector<Phase>& phases,
                     const std::vector<Cell>& lp_cells = {});

// Smallest distance, in FWHM, from a position to the ends of the corrected
// range (a position near an end is met differently by every program).
double edge_clearance(const Experiment& e, const std::vector<Phase>& phases);

// Whether every phase's windows have lower and upper ends that do not
// decrease with 2-theta: then the reflections whose windows contain a point
// follow one another in angle order.
bool windows_ordered(const Experiment& e, const std::vector<Phase>& phases);

// Poisson deviate of mean mu from the generator state (inversion).
int64_t poisson(double mu, uint64_t& state);

// ---------------------------------------------------------------- files
// DAT data file: a title, the header and one record per point.
std::string dat_text(const std::string& title, const Experiment& e, const Pattern& p);
// Background file: a title, the points, the excluded regions after "EXC".
std::string bac_text(const std::string& title, const std::vector<std::pair<double, double>>& points,
                     const std::vector<std::pair<double, double>>& excluded);

// An INPUT file.
struct PhaseInput {
    std::string name = "Ph1";
    char centring = 'P';
    int laue = 11, imo = 0, iord = 0;
    double defint = 100;
    std::string spg;                  // empty: no SPG line
    std::string intfile = "ph1.int";
    Cell cell;
    std::array<double, 3> q{0, 0, 0};
    std::array<double, 3> pro{0, 0, 0};
    std::array<double, 3> hwb{0, 0, 0};
    std::string codes = "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1";  // the 16 PAR tokens
    std::string tch, axd;             // the values of a TCH and an AXD line (empty: none)
    bool tch_early = false;           // the TCH line right after the INT line (else after HWB)
};
struct Input {
    std::string title = "Synthetic pattern";
    int igeo = 3, nprof = 1, ihkl = 0, lhkl = 0, isp = 0, ibac = 0, ieich = 0, ifis = 1, istru = 0;
    int mcycle = 10;
    double eps = 0.01;
    std::array<double, 8> relax{1, 1, 1, 1, 1, 1, 1, 1};
    std::string datfile = "synth.dat";
    std::vector<std::pair<double, double>> excluded;  // EXC lines (ibac 0)
    std::string bacfile;                              // ibac != 0
    std::array<double, 6> bac{0, 0, 0, 0, 0, 0};
    double lambda1 = 1.540560, lambda2 = 0, ratio = 0;
    double thmin = 0, thmax = 0, t0 = 0, t1 = 0, t2 = 0;
    double wdt = 8, rlim = 0, cthm = 26.6, ctha = 0;
    std::string glb_codes = "0 0 0 0 0 0 0 0 0 0";
    std::string lim;                  // the values of a LIM line (empty: none)
    std::string shf;                  // the values of an SHF line (empty: none)
    std::string dmp;                  // the value of a DMP line (empty: none)
    std::vector<PhaseInput> phases;
};
std::string input_text(const Input& in);

// Writes a text file.
void write_text(const std::string& path, const std::string& text);

}  // namespace synth
