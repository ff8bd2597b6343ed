#include "control/parinp.h"

#include <cmath>
#include <string>

#include "control/getinp.h"
#include "crystal/cell.h"
#include "refine/slots.h"
#include "textio/consts.h"
#include "textio/layout.h"
#include "textio/numread.h"
#include "textio/stop.h"
#include "textio/units.h"
#include "textio/consts.h"

namespace korvan {

namespace {

constexpr int32_t MAXV = 18;  // values per line at most

// The reader's working storage: the values of the last line and the line
// counter.  IP is the phase being read (0 in the global section).
struct Reader {
    int32_t KE = 0;
    Array<float, MAXV> WERTE;
    Array<Text<132>, MAXV> CHAR;
    int32_t NUM = 0;
    int32_t NN = 0;
    int32_t IST = TEXT_MODE;
    int32_t IP = 0;
    int32_t LINES = 0;  // physical lines of the last logical line found

    // Searches the keyword; returns 0 when found, else AT_END or END_KEY.
    int32_t search(std::string_view key, int32_t mode, std::string_view ecod = "eee") {
        IST = mode;
        GETINP(KE, key, ecod, WERTE, CHAR, MAXV, NUM, NN, IST, &LINES);
        return IST == AT_END || IST == END_KEY ? IST : 0;
    }

    // The physical lines of the last logical line found.
    LineSpan span() const { return LineSpan{NN - LINES + 1, NN}; }
};

// Missing-line message; a phase line names its phase (PHS with phase 0).
[[noreturn]] void missing(const Reader& r, std::string_view key, bool phase_line = false) {
    if (r.IP == 0 && !phase_line) {
        WRITE(SCREEN, "/, 2X, 'Error in INPUT file: Line \"', A3, '> ...\" is missing'", {key});
    } else {
        WRITE(SCREEN, "/, 2X, 'Error in INPUT file: Line \"', A3, '> ...\" is missing for phase ', I2",
              {key, r.IP});
    }
    STOP();
}

void count(const Reader& r, std::string_view key, int32_t IZ) {
    if (r.NUM == IZ) return;
    if (r.IP == 0) {
        WRITE(SCREEN,
              "/, 2X, 'Error in INPUT file: wrong number of parameters,', ' it should be ', I2, ',', /, 23X, "
              "'line \"', A3, '> ...\"'",
              {IZ, key});
    } else {
        WRITE(SCREEN,
              "/, 2X, 'Error in INPUT file: wrong number of parameters,', ' it should be ', I2, ',', /, 23X, "
              "'line \"', A3, '> ...\" , phase ', I2",
              {IZ, key, r.IP});
    }
    STOP();
}

[[noreturn]] void range(const Reader& r, std::string_view text) {
    WRITE(SCREEN, "/, 2X, A, I3, A, /, 2X, A", {"Error in INPUT file at line ", r.NN, ":", text});
    STOP();
}

// A value line: found (or the missing-line message) with exactly IZ values
// (or the count message).
void values(Reader& r, std::string_view key, int32_t IZ) {
    if (r.search(key, VALUE_MODE) != 0) missing(r, key);
    count(r, key, IZ);
}

// A text line: found (or the missing-line message).
std::string_view text(Reader& r, std::string_view key) {
    if (r.search(key, TEXT_MODE) != 0) missing(r, key);
    return r.CHAR(1).sv();
}

// The intensity file name: it must fit its 80 characters, for the file is
// read and, at the end of the run, written under that name, and a cut name
// could name another file of the user's.
std::string_view intensity_file_name(Reader& r, std::string_view key) {
    std::string_view name = text(r, key);
    if (len_trim(name) > 80) range(r, "The file name is longer than 80 characters");
    return name;
}

// Value K of the line as a number.  A value that is not a number stops the
// run: reading on with an undefined number would give a wrong run.
float number(const Reader& r, std::string_view key, int32_t K) {
    std::string_view tok = r.CHAR(K).trimmed();
    float v = 0.0F;
    if (!read_real_field(tok, 0, v)) {
        WRITE(SCREEN, "/, 2X, A, I3, A, /, 2X, A, A3, A, A",
              {"Error in INPUT file at line ", r.NN, ":", "Line \"", key, "> ...\" holds a value that is not a number: ",
               tok});
        STOP();
    }
    return v;
}

// Value K as a whole number: rounded to the nearest integer, halves away
// from zero.
int32_t whole(const Reader& r, std::string_view key, int32_t K) {
    const float x = std::round(number(r, key, K));
    if (x >= 2147483520.0F) return 2147483647;
    if (x <= -2147483648.0F) return -2147483647 - 1;
    return static_cast<int32_t>(x);
}


// The global section: TIT to GLB.
void global_section(Reader& r, const parinp_data& ARGS) {
    auto& TITEL = ARGS.TITEL;
    auto& DATFILE = ARGS.DATFILE;
    auto& BACFILE = ARGS.BACFILE;
    auto& EICHFILE = ARGS.EICHFILE;
    auto& RLAMDA = ARGS.RLAMDA;
    auto& RATIO = ARGS.RATIO;
    auto& THMIN = ARGS.THMIN;
    auto& THMAX = ARGS.THMAX;
    auto& IGEO = ARGS.IGEO;
    auto& NPROF = ARGS.NPROF;
    auto& IHKL = ARGS.IHKL;
    auto& LHKL = ARGS.LHKL;
    auto& ISP = ARGS.ISP;
    auto& IBAC = ARGS.IBAC;
    auto& IEICH = ARGS.IEICH;
    auto& IFIS = ARGS.IFIS;
    auto& ISTRU = ARGS.ISTRU;
    auto& WDT = ARGS.WDT;
    auto& RLIM = ARGS.RLIM;
    auto& CTHM = ARGS.CTHM;
    auto& CTHA = ARGS.CTHA;
    auto& EXCL = ARGS.EXCL;
    auto& IEXCL = ARGS.IEXCL;
    auto& IEZ = ARGS.IEZ;
    auto& GLB = ARGS.GLB;
    auto& CGLB = ARGS.CGLB;
    auto& MCYCLE = ARGS.MCYCLE;
    auto& EPS = ARGS.EPS;
    auto& RELAX = ARGS.RELAX;
    auto& LINES = ARGS.LINES;
    Text<132> TEXT;

    // Title.
    TITEL = text(r, "TIT");
    WRITE(SCREEN, "/, 2X, 2A", {"Title: ", TITEL});

    // Switches.
    values(r, "COD", 9);
    IGEO = whole(r, "COD", 1);
    NPROF = whole(r, "COD", 2);
    IHKL = whole(r, "COD", 3);
    LHKL = whole(r, "COD", 4);
    ISP = whole(r, "COD", 5);
    IBAC = whole(r, "COD", 6);
    IEICH = whole(r, "COD", 7);
    IFIS = whole(r, "COD", 8);
    ISTRU = whole(r, "COD", 9);
    static const char* const GEOMETRY[6] = {"Guinier geometry (transmission)", "Guinier geometry (film)",
                                            "Bragg-Brentano for X-ray",        "Bragg-Brentano for synchrotron",
                                            "Debye-Scherrer for neutron",      "Guinier geometry (reflection)"};
    if (IGEO < 1 || IGEO > 6) {
        WRITE(SCREEN, "2X, A", {"Undefined diffraction geometry!"});
        STOP();
    }
    WRITE(SCREEN, "2X, A", {GEOMETRY[IGEO - 1]});
    if (NPROF >= 1 && NPROF <= 9) {
        WRITE(SCREEN, "2X, A, I1, A, I2", {"The ", NPROF, "th profile function was selected"});
    } else {
        WRITE(SCREEN, "2X, A, I2", {"Unknown profile function No. ", NPROF});
    }
    if (IHKL != 0) WRITE(SCREEN, "2X, A", {"Print reflection list"});
    if (LHKL != 0) WRITE(SCREEN, "2X, A", {"Print merged reflection list"});
    WRITE(SCREEN, "2X, A",
          {ISP == 0 ? "Number of columns in CYCLE file = 80" : "Number of columns in CYCLE file = 132"});
    WRITE(SCREEN, "2X, A", {IBAC == 0 ? "Background refinement" : "Read background data file"});
    if (IEICH == 1) WRITE(SCREEN, "2X, A", {"2-theta scaling"});
    if (IEICH == 2) WRITE(SCREEN, "2X, A", {"2-theta scaling with silicon"});
    if (IFIS == 1) WRITE(SCREEN, "2X, A", {"Generate reflections"});
    if (ISTRU == 1) WRITE(SCREEN, "2X, A", {"Output `observed' Intensities"});

    // Cycles, convergence and relaxation factors: values 3 to 10 set the
    // relaxation groups in their order.
    values(r, "FIT", 10);
    MCYCLE = whole(r, "FIT", 1);
    EPS = number(r, "FIT", 2);
    {
        float F[NRELAX_GROUP];
        for (int32_t G = 0; G < NRELAX_GROUP; ++G) F[G] = number(r, "FIT", 3 + G);
        for (int32_t G = 0; G < NRELAX_GROUP; ++G) {
            for (int32_t I = RELAX_GROUP[G].FIRST; I <= RELAX_GROUP[G].LAST; ++I) RELAX(I) = F[G];
        }
    }
    WRITE(SCREEN, "2X, A, " + count_before(MCYCLE, 0, 4), {"Number of cycles = ", MCYCLE});
    WRITE(SCREEN, "2X, A, F6.1", {"EPS-value = ", EPS});
    {
        auto group = [&](int32_t G) { return RELAX(RELAX_GROUP[G].FIRST); };
        WRITE(SCREEN, "2X, A, 8(/, 2X, A, F5.2)",
              {"Relaxation factors  - ", RELAX_GROUP[RG_PROFILE].NAME, group(RG_PROFILE),
               RELAX_GROUP[RG_HALFWIDTH].NAME, group(RG_HALFWIDTH), RELAX_GROUP[RG_WAVE].NAME, group(RG_WAVE),
               RELAX_GROUP[RG_CELL].NAME, group(RG_CELL), RELAX_GROUP[RG_INT].NAME, group(RG_INT),
               RELAX_GROUP[RG_WAVELENGTH].NAME, group(RG_WAVELENGTH), RELAX_GROUP[RG_BACKGROUND].NAME,
               group(RG_BACKGROUND), RELAX_GROUP[RG_SHIFT].NAME, group(RG_SHIFT)});
    }

    // Data file.
    DATFILE = text(r, "DAT");
    TEXT = std::string("  Data file: ") + std::string(DATFILE.sv());
    WRITLINE(SCREEN, TEXT.sv(), 132);

    // Background: a file, or excluded regions and the polynomial.
    if (IBAC != 0) {
        BACFILE = text(r, "BAC");
        TEXT = std::string("  Background data file: ") + std::string(BACFILE.sv());
        WRITLINE(SCREEN, TEXT.sv(), 132);
    } else {
        IEXCL = 0;
        for (;;) {
            const int32_t found = r.search("EXC", VALUE_MODE, "BAC");
            if (found == END_KEY) break;
            if (found == AT_END) missing(r, "EXC");
            count(r, "EXC", 2);
            const float X1 = number(r, "EXC", 1);
            const float X2 = number(r, "EXC", 2);
            if (IEXCL >= IEZ) {
                WRITE(SCREEN, "/, 2X, A, I3, A, /, 2X, A, I3, /, 2X, A, I3, A",
                      {"Error in INPUT file at line ", r.NN, ":", "Number of excluded regions > ", IEZ, "Only ",
                       IEZ, " are allowed"});
                STOP();
            }
            ++IEXCL;
            EXCL(1, IEXCL) = X1;
            EXCL(2, IEXCL) = X2;
            WRITE(SCREEN, "2X, A, 2F10.4", {"Excluded region = ", X1, X2});
        }
        if (IEXCL == 0) WRITE(SCREEN, "2X, A", {"No excluded regions"});
        values(r, "BAC", 6);
        LINES.BAC = r.span();
        for (int32_t I = 1; I <= 6; ++I) GLB(GLB_C0 - 1 + I) = number(r, "BAC", I);
        WRITE(SCREEN, "2X, A, 6F8.3",
              {"Background parameters = ", GLB(GLB_C0), GLB(GLB_C0 + 1), GLB(GLB_C0 + 2), GLB(GLB_C0 + 3),
               GLB(GLB_C0 + 4), GLB(GLB_C5)});
    }

    // Scale file.
    if (IEICH == 1) {
        EICHFILE = text(r, "SCL");
        TEXT = std::string("  Scale data file: ") + std::string(EICHFILE.sv());
        WRITLINE(SCREEN, TEXT.sv(), 132);
    }

    // Wavelengths.
    values(r, "WVL", 3);
    LINES.WVL = r.span();
    RLAMDA(1) = number(r, "WVL", 1);
    RLAMDA(2) = number(r, "WVL", 2);
    RATIO(2) = number(r, "WVL", 3);
    RATIO(1) = 1.0F;
    GLB(GLB_L1) = RLAMDA(1);
    if (RLAMDA(1) < 0.0F || RLAMDA(2) < 0.0F) range(r, "Wavelengths must be greater or equal zero");
    WRITE(SCREEN, "/, 2X, A, F10.6, A, F10.6, A, F10.6",
          {"The wavelengths are ", RLAMDA(1), " and ", RLAMDA(2), " with a ratio of ", RATIO(2)});

    // 2-theta range, zeropoint and peak shift.
    values(r, "THE", 5);
    LINES.THE = r.span();
    THMIN = number(r, "THE", 1);
    THMAX = number(r, "THE", 2);
    GLB(GLB_T0) = number(r, "THE", 3);
    GLB(GLB_T1) = number(r, "THE", 4);
    GLB(GLB_T2) = number(r, "THE", 5);
    if (THMIN < 0.0F) range(r, "2-theta minimum must be greater or equal zero");
    if (THMIN > THMAX) range(r, "2-theta maximum must be greater than 2-theta minimum");
    WRITE(SCREEN, "2X, A, F10.5", {"Zeropoint = ", GLB(GLB_T0)});
    WRITE(SCREEN, "2X, A, 1X, G10.4, 2X, G10.4", {"Peak-shift parameters = ", GLB(GLB_T1), GLB(GLB_T2)});

    // Peak base, asymmetry limit, monochromator and analyser.
    values(r, "COR", 4);
    WDT = number(r, "COR", 1);
    RLIM = number(r, "COR", 2);
    CTHM = number(r, "COR", 3);
    CTHA = number(r, "COR", 4);
    if (CTHA < 0.01F) {
        const float S = ANALYSER_SIN * RLAMDA(1);
        if (S <= 1.0F) {
            CTHA = std::asin(S) * TTH_DEG;
        } else if (IGEO == 4) {
            // No analyser angle follows from so long a wavelength.
            range(r, "Analysator correction must be given for a wavelength above 6.5");
        }
    }
    WRITE(SCREEN, "2X, 'Base of peak = 2 * Fwhm *', F5.2", {WDT});
    WRITE(SCREEN, "2X, 'Asymmetry correction for angles less than ', F8.3, ' degrees '", {RLIM});
    if (IGEO == 4) {
        WRITE(SCREEN, "2X, 'Polarisation parameter = ', F8.4", {CTHM});
        WRITE(SCREEN, "2X, 'Analysator correction = ', F8.4", {CTHA});
    } else {
        WRITE(SCREEN, "2X, 'Monochromator correction = ', F8.4", {CTHM});
    }

    // Codes of the global parameters.
    values(r, "GLB", NGLB);
    for (int32_t I = 1; I <= NGLB; ++I) CGLB(I) = r.CHAR(I).sv().substr(0, 5);
}

// One phase section, PHS to PAR, of phase IP; its PHS line has been found.
void phase_section(Reader& r, int32_t IP, const parinp_data& ARGS) {
    auto& INTFILE = ARGS.INTFILE;
    auto& RATIO = ARGS.RATIO;
    auto& NPROF = ARGS.NPROF;
    auto& PHSNM = ARGS.PHSNM;
    auto& LAUE = ARGS.LAUE;
    auto& INTAUS = ARGS.INTAUS;
    auto& SPGRP = ARGS.SPGRP;
    auto& IMO = ARGS.IMO;
    auto& IORD = ARGS.IORD;
    auto& GITTER = ARGS.GITTER;
    auto& DEFINT = ARGS.DEFINT;
    auto& PAR = ARGS.PAR;
    auto& CPAR = ARGS.CPAR;
    auto& NORD = ARGS.NORD;
    auto& LINES = ARGS.LINES;
    Text<132> TEXT;
    count(r, "PHS", 6);
    PHSNM(IP) = r.CHAR(1).sv().substr(0, 4);
    INTAUS(IP) = r.CHAR(2).sv().substr(0, 1);
    LAUE(IP) = whole(r, "PHS", 3);
    IMO(IP) = whole(r, "PHS", 4);
    IORD(IP) = whole(r, "PHS", 5);
    DEFINT(IP) = number(r, "PHS", 6);
    // The starting intensity of the second wavelength is this product:
    // one that overflows would give every reflection an infinite one.
    if (!std::isfinite(RATIO(2) * DEFINT(IP)) || !std::isfinite(RATIO(1) * DEFINT(IP)))
        range(r, "The default intensity times the wavelength ratio is too large");
    WRITE(SCREEN, "/, 2X, A, I2, A, A", {"Phase ", IP, ": ", PHSNM(IP)});

    const char E = INTAUS(IP).at(1);
    if (E != 'P' && E != 'I' && E != 'F' && E != 'A' && E != 'B' && E != 'C' && E != 'R') {
        WRITE(SCREEN, "/, 2X, A, I3, A, A", {"Error in INPUT file at line ", r.NN, ": ", "Bad extinction rule"});
        STOP();
    }
    WRITE(SCREEN, "2X, A, A", {"Extinction rule: ", INTAUS(IP)});
    if (LAUE(IP) < 1 || LAUE(IP) > 15) range(r, "The Number of the Laue group must be between 1 and 15");
    WRITE(SCREEN, "2X, A, I2", {"Number of the Laue group = ", LAUE(IP)});
    if (IMO(IP) == 1) {
        if (IORD(IP) > NORD || IORD(IP) < 0) {
            WRITE(SCREEN, "/, 2X, A, I2", {"Max. order of the satellites must be between 0 and ", NORD});
            STOP();
        }
        WRITE(SCREEN, "2X, A, I4", {"Max. order of the satellite peaks: ", IORD(IP)});
    }
    WRITE(SCREEN, "2X, A, F12.2", {"Default Bragg intensity = ", DEFINT(IP)});

    // Space group, optional, before the INT line.
    if (r.search("SPG", TEXT_MODE, "INT") != 0) {
        SPGRP(IP) = "";
    } else {
        SPGRP(IP) = r.CHAR(1).sv();
        WRITE(SCREEN, "2X, A, A", {"Space group: ", SPGRP(IP)});
    }

    INTFILE(IP) = intensity_file_name(r, "INT");
    TEXT = std::string("  Intensity data file: ") + std::string(INTFILE(IP).sv());
    WRITLINE(SCREEN, TEXT.sv(), 132);

    // The direct cell, tested against the Laue group.
    values(r, "MET", 6);
    LINES.MET(IP) = r.span();
    Array<float, 6> CELLD;
    Array<float, 13> CELLR;
    for (int32_t K = 1; K <= 6; ++K) CELLD(K) = number(r, "MET", K);
    WRITE(SCREEN, "2X, A, 6F9.5",
          {"Direct Cell Param. = ", CELLD(1), CELLD(2), CELLD(3), CELLD(4), CELLD(5), CELLD(6)});
    if (METCHK(CELLD, LAUE(IP)) > 0) STOP();
    // Lengths and angles that form no cell would give no reciprocal cell.
    if (!(CELLD(1) > 0.0F && CELLD(2) > 0.0F && CELLD(3) > 0.0F)) {
        range(r, "The cell lengths must be greater than zero");
    }
    if (!angles_form_cell(CELLD)) range(r, "The cell angles do not form a cell");
    REZI(CELLD, CELLR);
    for (int32_t K = 1; K <= 6; ++K) {
        GITTER(K, IP) = CELLD(K);
        PAR(PAR_ASTAR - 1 + K, IP) = CELLR(K);
    }

    // Wave vector of a modulated phase.
    if (IMO(IP) == 1) {
        values(r, "WAV", 3);
        LINES.WAV(IP) = r.span();
        for (int32_t K = 1; K <= 3; ++K) PAR(PAR_Q1 - 1 + K, IP) = number(r, "WAV", K);
        WRITE(SCREEN, "2X, A, 3F9.5", {"Wave vector = ", PAR(PAR_Q1, IP), PAR(PAR_Q1 + 1, IP), PAR(PAR_Q3, IP)});
    }

    // Profile parameters.
    values(r, "PRO", 3);
    LINES.PRO(IP) = r.span();
    for (int32_t K = 1; K <= 3; ++K) PAR(PAR_SHAPE1 - 1 + K, IP) = number(r, "PRO", K);
    WRITE(SCREEN, "2X, A, F8.5", {"Asymmetry parameter = ", PAR(PAR_ASYM, IP)});
    if (NPROF == 5)
        WRITE(SCREEN, "2X, A, 2F8.3", {"Skewness and Excess = ", PAR(PAR_SHAPE1, IP), PAR(PAR_SHAPE2, IP)});
    if (NPROF == 6) WRITE(SCREEN, "2X, A, F8.3", {"Eta (Pseudo-Voigt) = ", PAR(PAR_SHAPE1, IP)});
    if (NPROF == 7) WRITE(SCREEN, "2X, A, F8.3", {"Pearson-M = ", PAR(PAR_SHAPE1, IP)});

    // Half-width parameters.
    values(r, "HWB", 3);
    LINES.HWB(IP) = r.span();
    for (int32_t K = 1; K <= 3; ++K) PAR(PAR_U - 1 + K, IP) = number(r, "HWB", K);
    WRITE(SCREEN, "2X, A, 3F12.5",
          {"Halfwidth parameters (Caglioti) = ", PAR(PAR_U, IP), PAR(PAR_V, IP), PAR(PAR_W, IP)});

    // Codes of the phase parameters: the line gives the profile codes, then
    // U onwards and the intensity switch; scale, temperature factor and
    // preferred orientation stay fixed.
    values(r, "PAR", 16);
    for (int32_t K = PAR_SHAPE1; K <= PAR_ASYM; ++K) CPAR(K, IP) = r.CHAR(K).sv().substr(0, 5);
    for (int32_t K = PAR_SCALE; K <= PAR_G2; ++K) CPAR(K, IP) = "0    ";
    for (int32_t K = 4; K <= 16; ++K) CPAR(PAR_U - 4 + K, IP) = r.CHAR(K).sv().substr(0, 5);
    // The Lorentzian widths and the axial divergence are fixed unless a TCH
    // or AXD line of the phase codes them (read in a pass of their own).
    for (int32_t K = PAR_TCHX; K <= PAR_AXH; ++K) {
        PAR(K, IP) = 0.0F;
        CPAR(cpar_of(K), IP) = "0    ";
    }
}

}  // namespace

void PARINP(const parinp_data& ARGS) {
    auto& KE = ARGS.KE;
    auto& INPFILE = ARGS.INPFILE;
    auto& NPHASE = ARGS.NPHASE;
    auto& LPHASE = ARGS.LPHASE;
    auto& LINES = ARGS.LINES;
    Reader r;
    r.KE = KE;
    r.NN = 0;
    LINES = InputLines{};

    if (!OPEN_READ(KE, INPFILE.trimmed())) STOP(" Error: Cannot open INPUT file");

    global_section(r, ARGS);

    // The phases, until the end of the file.
    int32_t IP = 0;
    for (;;) {
        if (r.search("PHS", VALUE_MODE) == AT_END) {
            if (IP == 0) missing(r, "PHS", true);
            NPHASE = IP;
            CLOSE(KE);
            return;
        }
        if (IP >= LPHASE) {
            WRITE(SCREEN, "/, 2X, A, I2, A, /, 2X, A, I2, A",
                  {"The number of phases is greater than ", LPHASE, ".", "Only ", LPHASE, " phases are allowed."});
            STOP();
        }
        ++IP;
        r.IP = IP;
        phase_section(r, IP, ARGS);
    }
}

}  // namespace korvan
