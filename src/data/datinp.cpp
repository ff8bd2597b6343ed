#include "data/datinp.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "control/getinp.h"
#include "control/liminp.h"
#include "data/numrec.h"
#include "textio/layout.h"
#include "textio/stop.h"
#include "textio/units.h"

namespace korvan {

namespace {

bool tag_dat(std::string_view t) { return t == "DAT" || t == "dat"; }
bool tag_duo(std::string_view t) { return t == "DUO" || t == "duo"; }
bool tag_neu(std::string_view t) { return t == "NEU" || t == "neu"; }

// Nearest whole number, halves away from zero, held inside a range that an
// INTEGER count can take (a huge header count still reads safely: the file
// ends, or the capacity is reached, long before).
int32_t nint_count(float q) {
    constexpr float BIG = 1.0e9F;
    if (q > BIG) return static_cast<int32_t>(BIG);
    if (q < -BIG) return -static_cast<int32_t>(BIG);
    return static_cast<int32_t>(std::lround(q));
}

[[noreturn]] void stop_reading(int32_t KE) {
    tell_error_line(KE);
    CLOSE(KE);
    STOP(" Error reading data file");
}

// A count whose square is no finite REAL: the weighted sums of the fit
// (the squares of the counts over their variances) could not hold it.
bool count_too_large(float Y) { return !std::isfinite(Y * Y); }

[[noreturn]] void stop_count(int32_t KE, float Y) {
    WRITLINE(SCREEN, "  Count " + value_text(Y) + " is too large: its square is beyond single precision", 200);
    stop_reading(KE);
}

// Record REC, in line LINE of the file, has an angle that does not exceed
// the angle of the record before it: the range selection and everything
// after it need ascending angles.
[[noreturn]] void stop_order(int32_t KE, int32_t REC, int32_t LINE) {
    const std::string name = UNIT_NAME(KE);
    CLOSE(KE);
    auto l = FORMAT_LINES("A, I6, A, I6, A", {" 2theta of record", REC, " in line", LINE,
                                             " does not exceed the one before it in data file "});
    STOP(l[0] + name + " (angles must increase)");
}

// After the last point kept, the rest of the DAT records is read only to see
// that their angles still increase (a mistyped angle above the range would
// otherwise end the reading unseen); where they end or are not records the
// look ends.
void rest_increases(int32_t KE, float XPREV, int32_t REC) {
    float X = 0.0F, Y = 0.0F, SIGMA = 0.0F, BACK = 0.0F;
    for (;;) {
        const int32_t LINE = lines_read(KE) + 1;
        if (read_numbers(KE, {&X, &Y, &SIGMA, &BACK}) != IOS_OK) return;
        ++REC;
        if (!(X > XPREV)) stop_order(KE, REC, LINE);
        XPREV = X;
    }
}

// The capacity IDZ is reached while points inside the range remain: the
// run stops before anything is written, naming the file, the capacity, the
// first angle that did not fit and the LIM line that holds them all.  TOTAL
// counts the points in the range (MORE: at least so many, the file could
// not be read to its end).
[[noreturn]] void stop_capacity(int32_t KE, int32_t IDZ, float FIRST, int64_t TOTAL, bool MORE,
                                const Capacities& CAP) {
    const std::string name = UNIT_NAME(KE);
    CLOSE(KE);
    WRITE(SCREEN, "/, 2X, A, A, A, I7, A",
          {"ERROR: Data file ", name, " holds more points in the 2theta range than the ", IDZ, " the run can hold."});
    WRITE(SCREEN, "2X, A, F10.4, A, A, I8, A",
          {"The first point that does not fit is at 2theta =", FIRST, " degrees;", MORE ? " at least" : "",
           static_cast<int32_t>(TOTAL), " points are in the range."});
    if (TOTAL > limits::MAX_IDZ) {
        WRITE(SCREEN, "2X, A, I7, A",
              {"The largest capacity is ", limits::MAX_IDZ, " points: choose a smaller range on the THE line."});
    } else {
        const int32_t NEED = static_cast<int32_t>(std::max<int64_t>(TOTAL, limits::IDZ));
        WRITE(SCREEN, "2X, A", {"This line in the global section of the INPUT file holds them all:"});
        WRITE(SCREEN, "2X, A", {lim_line(NEED, CAP)});
        WRITE(SCREEN, "2X, A", {"(a THE line with a smaller range refines part of the file)."});
    }
    STOP();
}

// The DAT records after the capacity is reached: none more in the range
// (the next above it, or the end of the file) ends the reading as before;
// one more in the range stops the run, after counting those that follow.
void rest_beyond(int32_t KE, int32_t IDZ, float THMIN, float THMAX, float XPREV, int32_t REC, const Capacities& CAP) {
    float X = 0.0F, Y = 0.0F, SIGMA = 0.0F, BACK = 0.0F, FIRST = 0.0F;
    int64_t MORE = 0;
    for (;;) {
        const int32_t LINE = lines_read(KE) + 1;
        const int st = read_numbers(KE, {&X, &Y, &SIGMA, &BACK});
        if (st != IOS_OK) {
            if (MORE > 0) stop_capacity(KE, IDZ, FIRST, IDZ + MORE, st != IOS_END, CAP);
            return;
        }
        ++REC;
        if (!(X > XPREV)) {
            if (MORE > 0) stop_capacity(KE, IDZ, FIRST, IDZ + MORE, true, CAP);
            stop_order(KE, REC, LINE);
        }
        XPREV = X;
        const int32_t sel = range_sel(X, THMIN, THMAX);
        if (sel == 2) {
            if (MORE > 0) stop_capacity(KE, IDZ, FIRST, IDZ + MORE, false, CAP);
            rest_increases(KE, XPREV, REC);
            return;
        }
        if (sel == 1) continue;
        if (MORE == 0) FIRST = X;
        // Beyond the largest capacity the count says enough.
        if (++MORE + IDZ > limits::MAX_IDZ) stop_capacity(KE, IDZ, FIRST, IDZ + MORE, true, CAP);
    }
}

}  // namespace

int32_t range_sel(float X, float THMIN, float THMAX) {
    if (THMAX > 0.0F) {
        if (X < THMIN) return 1;
        if (X > THMAX) return 2;
    }
    return 0;
}

void DATEIN(int32_t KE, int32_t IDZ, float THMIN, float THMAX, int32_t& IZAHL, V1<float> OBS, V1<float> GEW,
            V1<float> BAC, V1<float> THE, const Capacities& CAP) {
    int32_t N = 0;
    int32_t REC = 0;  // records read
    float X = 0.0F, Y = 0.0F, SIGMA = 0.0F, BACK = 0.0F, XPREV = 0.0F;
    for (;;) {
        if (N >= IDZ) {
            if (REC > 0) rest_beyond(KE, IDZ, THMIN, THMAX, XPREV, REC, CAP);
            break;
        }
        const int32_t LINE = lines_read(KE) + 1;
        int st = read_numbers(KE, {&X, &Y, &SIGMA, &BACK});
        if (st == IOS_END) break;
        if (st != IOS_OK) stop_reading(KE);
        ++REC;
        if (REC > 1 && !(X > XPREV)) stop_order(KE, REC, LINE);
        XPREV = X;
        int32_t sel = range_sel(X, THMIN, THMAX);
        if (sel == 2) {
            rest_increases(KE, XPREV, REC);
            break;
        }
        if (sel == 1) continue;
        // The variance is the square of the standard deviation: one too
        // large for its square to be held is no value the fit can use.
        if (!std::isfinite(SIGMA * SIGMA)) stop_reading(KE);
        if (count_too_large(Y)) stop_count(KE, Y);
        N = N + 1;
        THE(N) = X;
        OBS(N) = Y;
        if (SIGMA <= 0.0F) SIGMA = 1.0F;
        GEW(N) = SIGMA * SIGMA;
        BAC(N) = BACK;
    }
    IZAHL = N;
}

namespace {

// The values of a DUO or NEU file after the capacity is reached, by their
// angles alone: the next one in the range stops the run (the angles of
// the rest tell how many are in it).
void values_beyond(int32_t KE, int32_t IDZ, float THMIN, float THMAX, float BLA, float STEP, int32_t K, int32_t NVAL,
                   const Capacities& CAP) {
    int64_t MORE = 0;
    float FIRST = 0.0F;
    for (int32_t J = K + 1; J <= NVAL; ++J) {
        const float WINKEL = static_cast<float>(J - 1) * STEP + BLA;
        const int32_t sel = range_sel(WINKEL, THMIN, THMAX);
        if (sel == 2) break;
        if (sel == 1) continue;
        if (MORE == 0) FIRST = WINKEL;
        if (++MORE + IDZ > limits::MAX_IDZ) break;
    }
    if (MORE > 0) stop_capacity(KE, IDZ, FIRST, IDZ + MORE, false, CAP);
}

// The DUO and NEU readers: IZAHL values, PER to a line, each in WIDTH
// columns; PAIRS when a value is a counter number (I2) and a count (F6.0),
// else a count alone (F7.0).
void counts_in(int32_t KE, int32_t IDZ, float THMIN, float THMAX, float BLA, float STEP, int32_t& IZAHL,
               V1<float> OBS, V1<float> GEW, V1<float> THE, int PER, bool PAIRS, const Capacities& CAP) {
    const int32_t NVAL = IDZ > 0 ? IZAHL : 0;
    const int32_t IFULL = NVAL > 0 ? NVAL / PER : 0;
    const int32_t IREST = NVAL > 0 ? NVAL - PER * IFULL : 0;
    int32_t N = 0;  // points kept
    int32_t K = 0;  // values met
    std::string line;
    // The angles follow from the first angle and the step: a step that does
    // not go up gives angles that do not increase from the second value on.
    if (NVAL >= 2 && !(STEP > 0.0F)) stop_order(KE, 2, lines_read(KE) + 1);
    float PREV = 0.0F;
    const int32_t lines = IFULL + (IREST >= 1 ? 1 : 0);
    for (int32_t L = 1; L <= lines; ++L) {
        const int nv = L <= IFULL ? PER : IREST;
        if (!READ_LINE(KE, line)) stop_reading(KE);
        for (int j = 1; j <= nv; ++j) {
            const size_t col = static_cast<size_t>(8 * (j - 1));
            std::string_view fields = col < line.size() ? std::string_view(line).substr(col, 8) : std::string_view();
            float Y = 0.0F;
            int32_t IGEW = 0;
            if (PAIRS) {
                if (READ_FIELDS(fields, "I2, F6.0", {IGEW, Y}) != IOS_OK) stop_reading(KE);
            } else {
                if (READ_FIELDS(fields, "F7.0", {Y}) != IOS_OK) stop_reading(KE);
            }
            K = K + 1;
            // The angle from the value's position, never by adding steps.
            const float WINKEL = static_cast<float>(K - 1) * STEP + BLA;
            // A step too small for single precision at these angles.
            if (K > 1 && !(WINKEL > PREV)) stop_order(KE, K, lines_read(KE));
            PREV = WINKEL;
            int32_t sel = range_sel(WINKEL, THMIN, THMAX);
            if (sel == 2) {
                IZAHL = N;
                return;
            }
            if (sel == 1) continue;
            if (count_too_large(Y)) stop_count(KE, Y);
            N = N + 1;
            OBS(N) = Y;
            THE(N) = WINKEL;
            // Counting statistics: the variance is the count (averaged over
            // IGEW counters: divided by their number); a count of 0 gets 1.
            // A negative count (a corrected pattern) has the variance of its
            // size: a variance below zero would give a negative weight.
            float V = std::fabs(Y);
            if (PAIRS && IGEW != 0) V = std::fabs(Y) / std::fabs(static_cast<float>(IGEW));
            GEW(N) = Y != 0.0F ? V : 1.0F;
            if (N == IDZ) {
                values_beyond(KE, IDZ, THMIN, THMAX, BLA, STEP, K, NVAL, CAP);
                IZAHL = N;
                return;
            }
        }
    }
    IZAHL = N;
}

}  // namespace

void DUOEIN(int32_t KE, int32_t IDZ, float THMIN, float THMAX, float BLA, float STEP, int32_t& IZAHL,
            V1<float> OBS, V1<float> GEW, V1<float> THE, const Capacities& CAP) {
    counts_in(KE, IDZ, THMIN, THMAX, BLA, STEP, IZAHL, OBS, GEW, THE, 8, false, CAP);
}

void GREEIN(int32_t KE, int32_t IDZ, float THMIN, float THMAX, float BLA, float STEP, int32_t& IZAHL,
            V1<float> OBS, V1<float> GEW, V1<float> THE, const Capacities& CAP) {
    counts_in(KE, IDZ, THMIN, THMAX, BLA, STEP, IZAHL, OBS, GEW, THE, 10, true, CAP);
}

void DATINP(int32_t KE, int32_t IDZ, const Text<80>& DATFILE, float& THMIN, float& THMAX, float& STEP,
            float& TEMP, int32_t& IZAHL, V1<float> THE, V1<float> OBS, V1<float> GEW, V1<float> BAC,
            const Capacities& CAP) {
    if (!OPEN_READ(KE, DATFILE.trimmed())) STOP(" Cannot open data file");

    // The header search: title lines are echoed until a tag line with all
    // eight fields.
    Array<float, 8> WERTE;
    Array<Text<132>, 8> CHAR;
    int32_t NUM = 0, NN = 0, IST = TEXT_MODE;
    std::string FILSPE;
    for (;;) {
        IST = VALUE_MODE;
        const int32_t before = NN;
        GETINP(KE, "   ", "eee", WERTE, CHAR, 8, NUM, NN, IST);
        if (IST == AT_END) {
            CLOSE(KE);
            STOP(" Data file is empty");
        }
        std::string_view tag = CHAR(1).sub(1, 3);
        if (!tag_dat(tag) && !tag_duo(tag) && !tag_neu(tag)) {
            // A title line.  When it was continued over further lines, only
            // its own line is the title; the search goes on with the next.
            for (int32_t k = before; k < NN; ++k) BACKSPACE(KE);
            NN = before;
            std::string line;
            if (!READ_LINE(KE, line)) {
                CLOSE(KE);
                STOP(" Data file is empty");
            }
            ++NN;
            Text<70> TITLE(line);
            WRITE(SCREEN, "2X, A, A70", {"Title: ", TITLE});
            continue;
        }
        if (NUM != 8) continue;
        FILSPE = std::string(tag);
        break;
    }
    const float BLA = WERTE(3);
    STEP = WERTE(4);
    const float BLE = WERTE(5);
    TEMP = WERTE(6);

    const bool counts = tag_duo(FILSPE) || tag_neu(FILSPE);
    const float q = (BLE - BLA) / STEP;
    if (counts && (STEP == 0.0F || !std::isfinite(q))) {
        CLOSE(KE);
        STOP(std::string(" No usable step width in the header line of data file ") + DATFILE.str());
    }
    IZAHL = std::isfinite(q) ? nint_count(q) + 1 : 0;

    const float TMIN = THMIN, TMAX = THMAX;
    if (tag_duo(FILSPE)) {
        DUOEIN(KE, IDZ, THMIN, THMAX, BLA, STEP, IZAHL, OBS, GEW, THE, CAP);
    } else if (tag_neu(FILSPE)) {
        GREEIN(KE, IDZ, THMIN, THMAX, BLA, STEP, IZAHL, OBS, GEW, THE, CAP);
    } else {
        DATEIN(KE, IDZ, THMIN, THMAX, IZAHL, OBS, GEW, BAC, THE, CAP);
    }
    CLOSE(KE);

    if (IZAHL < 1) {
        // Nothing to refine against: say why, and which file.
        if (TMAX > 0.0F) {
            auto l = FORMAT_LINES("1X, A, F10.4, A, F10.4, A", {"No data point between 2theta =", TMIN, " and", TMAX,
                                                               " in data file "});
            STOP(l[0] + DATFILE.str());
        }
        STOP(std::string(" No data point in data file ") + DATFILE.str());
    }

    // Each square fits; their sum over the points, weighted as the fit
    // weights them, must fit as well.
    // (A variance too small for a finite weight counts as 1, as in the fit.)
    double SUM = 0.0;
    for (int32_t I = 1; I <= IZAHL; ++I) {
        const float G = GEW(I);
        const double Y = OBS(I), V = G >= std::numeric_limits<float>::min() ? G : 1.0F;
        SUM += Y * Y / V;
    }
    if (!(SUM <= std::numeric_limits<float>::max())) {
        WRITLINE(SCREEN, "  The counts of data file " + std::string(DATFILE.trimmed()) +
                             " are too large: the sum of their weighted squares is beyond single precision", 200);
        STOP(" Error reading data file");
    }

    THMIN = THE(1);
    THMAX = THE(IZAHL);
    WRITE(SCREEN, "2X, A, F12.6, A, F12.4", {"stepwidth = ", STEP, "    temperature = ", TEMP});
    WRITE(SCREEN, "2X, A, F12.5, A, F12.5", {"2theta minimum = ", THMIN, "    2theta maximum = ", THMAX});
    // More points than the classic field shows (capacities raised): wider.
    WRITE(SCREEN, IZAHL > 99999 ? "2X, A, I7" : "2X, A, I5", {"Number of values = ", IZAHL});
    // Counts below zero (a corrected pattern) are weighted by their size;
    // the summary says how many there are.
    if (counts) {
        int32_t NNEG = 0;
        for (int32_t I = 1; I <= IZAHL; ++I) {
            if (OBS(I) < 0.0F) ++NNEG;
        }
        if (NNEG > 0)
            WRITE(SCREEN, "2X, A, " + count_before(NNEG, 0, 5), {"Negative counts, weighted by their size = ", NNEG});
    }
}

}  // namespace korvan
