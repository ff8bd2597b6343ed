// The positions of the refinable parameters: the global parameters GLB(12),
// the phase parameters PAR(23, phase) with their codes CPAR(24, phase), the
// intensity switch among them,
// and the relaxation groups RELAX(30).  Beside each position its names: the
// message name (33 characters in the coding messages), and the long (10) and
// short (7) names of the cycle table.
#pragma once

#include <cstdint>
#include <string_view>

namespace korvan {

// Global parameters GLB(J).
constexpr int32_t GLB_T0 = 1;   // zeropoint t0, degrees 2-theta
constexpr int32_t GLB_T1 = 2;   // peak-shift coefficient t1
constexpr int32_t GLB_T2 = 3;   // peak-shift coefficient t2
constexpr int32_t GLB_C0 = 4;   // background coefficients c0 .. c5 at GLB_C0 + j
constexpr int32_t GLB_C5 = 9;
constexpr int32_t GLB_L1 = 10;  // first wavelength
constexpr int32_t NGLB = 10;    // the ten of the GLB line
// After them the two terms of the SHF line, both in degrees 2-theta: the
// specimen displacement D (times cos theta) and the transparency T (times
// sin 2theta), theta half the measured angle.
constexpr int32_t GLB_DISP = 11;
constexpr int32_t GLB_TRANSP = 12;
constexpr int32_t NGLOBAL = 12;  // all global parameters

// Phase parameters PAR(J, IP).
constexpr int32_t PAR_SHAPE1 = 1;  // skewness, eta or Pearson M
constexpr int32_t PAR_SHAPE2 = 2;  // excess
constexpr int32_t PAR_ASYM = 3;
constexpr int32_t PAR_SCALE = 4;   // 4 to 7 are carried, never refined
constexpr int32_t PAR_OTEMP = 5;
constexpr int32_t PAR_G1 = 6;
constexpr int32_t PAR_G2 = 7;
constexpr int32_t PAR_U = 8;
constexpr int32_t PAR_V = 9;
constexpr int32_t PAR_W = 10;
constexpr int32_t PAR_Q1 = 11;     // wave vector q1 .. q3 at PAR_Q1 + j
constexpr int32_t PAR_Q3 = 13;
constexpr int32_t PAR_ASTAR = 14;  // a*, b*, c* at PAR_ASTAR + j
constexpr int32_t PAR_CSTAR = 16;
constexpr int32_t PAR_CALPHA = 17; // cos alpha*, cos beta*, cos gamma* at PAR_CALPHA + j
constexpr int32_t PAR_CGAMMA = 19;
// Profile function 9 only: the Lorentzian widths X (tan theta) and Y
// (1 / cos theta) of the TCH line, the axial divergence S/L and H/L of the
// AXD line.
constexpr int32_t PAR_TCHX = 20;
constexpr int32_t PAR_TCHY = 21;
constexpr int32_t PAR_AXS = 22;
constexpr int32_t PAR_AXH = 23;
constexpr int32_t NPAR = 23;
constexpr int32_t CPAR_INT = 20;   // the phase's intensity switch among its codes
constexpr int32_t NCPAR = 24;
// The code of phase parameter J: CPAR(J) up to the cell, after the
// intensity switch for the parameters of profile 9.
constexpr int32_t cpar_of(int32_t J) { return J < CPAR_INT ? J : J + 1; }

// Relaxation groups: RELAX(relax_of(J)) for phase parameter J, RELAX_INT for
// every intensity, RELAX(RELAX_GLB + J) for global parameter J.
constexpr int32_t RELAX_INT = 20;
constexpr int32_t RELAX_GLB = 20;
constexpr int32_t NRELAX = 30;
// The relaxation factor of global parameter J: the displacement and the
// transparency take the zeropoint's.
constexpr int32_t relax_of_global(int32_t J) { return RELAX_GLB + (J <= NGLB ? J : GLB_T0); }
// The relaxation entry of phase parameter J: its own up to the cell; the
// Lorentzian widths relax with the half-width parameters, the axial
// divergence with the profile parameters.
constexpr int32_t relax_of(int32_t J) {
    return J <= PAR_CGAMMA ? J : J <= PAR_TCHY ? PAR_U : PAR_ASYM;
}

// The relaxation groups of the FIT line: its values 3 to 10 set
// RELAX(FIRST) to RELAX(LAST) in this order; NAME is the INPUT file echo.
struct RelaxGroup {
    int32_t FIRST, LAST;
    std::string_view NAME;
};
constexpr int32_t NRELAX_GROUP = 8;
constexpr RelaxGroup RELAX_GROUP[NRELAX_GROUP] = {
    {PAR_SHAPE1, PAR_ASYM, "for profile parameters = "},
    {PAR_U, PAR_W, "for halfwidth parameters = "},
    {PAR_Q1, PAR_Q3, "for wave vector = "},
    {PAR_ASTAR, PAR_CGAMMA, "for lattice constants = "},
    {RELAX_INT, RELAX_INT, "for intensities = "},
    {RELAX_GLB + GLB_T0, RELAX_GLB + GLB_T2, "for zeropoint and peak shift = "},
    {RELAX_GLB + GLB_C0, RELAX_GLB + GLB_C5, "for background parameters = "},
    {RELAX_GLB + GLB_L1, RELAX_GLB + GLB_L1, "for wavelength L1 = "}};
// The groups by name, as positions in RELAX_GROUP.
constexpr int32_t RG_PROFILE = 0, RG_HALFWIDTH = 1, RG_WAVE = 2, RG_CELL = 3, RG_INT = 4, RG_SHIFT = 5,
                  RG_BACKGROUND = 6, RG_WAVELENGTH = 7;

// Names used in the coding messages ("ERROR: Bad coding of the " + name).
constexpr std::string_view GLB_MSG_NAME[NGLOBAL] = {
    "peak-shift param. t0 (zeropoint)", "peak-shift parameter t1", "peak-shift parameter t2",
    "background parameter c0",          "background parameter c1", "background parameter c2",
    "background parameter c3",          "background parameter c4", "background parameter c5",
    "Wavelength L1",                    "specimen displacement",   "transparency"};
constexpr std::string_view PAR_MSG_NAME[NPAR] = {
    "skewness/eta/Pearson-M", "excess", "asymmetry parameter", "overall scale factor s",
    "overall temperature factor", "preferred orientation parameter 1", "preferred orientation parameter 2",
    "halfwidth parameter U", "halfwidth parameter V", "halfwidth parameter W",
    "wave vector component q1", "wave vector component q2", "wave vector component q3",
    "a axis", "b axis", "c axis", "alpha angle", "beta angle", "gamma angle",
    "Lorentzian width X (tan)", "Lorentzian width Y (1/cos)", "axial divergence S/L",
    "axial divergence H/L"};

// Long (screen) and short (cycle table) names.
constexpr std::string_view GLB_LONG_NAME[NGLOBAL] = {"Zeropoint", "t1", "t2", "c0", "c1", "c2",
                                                     "c3", "c4", "c5", "Wavelength", "Displace.", "Transpar."};
constexpr std::string_view GLB_SHORT_NAME[NGLOBAL] = {"Zero", "t1", "t2", "c0", "c1", "c2",
                                                      "c3", "c4", "c5", "Lambda", "Displ", "Transp"};
// Phase parameter 1 is named after the profile function (5, 6, 7); the cell
// entries 14 to 19 name the direct cell a, b, c, alpha, beta, gamma.
constexpr std::string_view PAR_LONG_NAME[NPAR] = {
    "",  "Excess", "Asymmetry", "Scale", "O-Temp.", "G1", "G2", "U", "V", "W",
    "q1", "q2", "q3", "A", "B", "C", "Alpha", "Beta", "Gamma", "X", "Y", "S/L", "H/L"};
constexpr std::string_view PAR_SHORT_NAME[NPAR] = {
    "",  " Exce", " Asym", "Scale", "O-Temp", " G1", " G2", "  U", "  V", "  W",
    " q1", " q2", " q3", "  A", "  B", "  C", "Alpha", " Beta", "Gamma", "  X", "  Y", "  S/L", "  H/L"};
// Long and short name of phase parameter 1 for profile function NPROF.
constexpr std::string_view shape1_long_name(int32_t NPROF) {
    return NPROF == 5 ? "Skewness" : NPROF == 6 ? "Eta" : NPROF == 7 ? "Pearson-M" : "";
}
constexpr std::string_view shape1_short_name(int32_t NPROF) {
    return NPROF == 5 ? " Skew" : NPROF == 6 ? " Eta" : NPROF == 7 ? " Pe-M" : "";
}

}  // namespace korvan
