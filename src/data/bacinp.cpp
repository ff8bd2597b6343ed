#include "data/bacinp.h"

#include <cmath>
#include <string>

#include "data/numrec.h"
#include "textio/layout.h"
#include "textio/stop.h"
#include "textio/units.h"

namespace korvan {

namespace {

// Whether the first 20 columns hold "EXC" or "exc".
bool separator_line(std::string_view line) {
    Text<20> head(line);
    for (int i = 1; i <= 18; ++i) {
        std::string_view s = head.sub(i, i + 2);
        if (s == "EXC" || s == "exc") return true;
    }
    return false;
}

[[noreturn]] void stop_closed(int32_t KE, std::string_view message) {
    CLOSE(KE);
    STOP(message);
}

}  // namespace

void BACINP(int32_t KE, const Text<80>& BACFILE, V1<float> POS, V1<float> BCK, int32_t& IBCK, int32_t IBZ,
            V2<float> EXCL, int32_t& IEXCL, int32_t IEZ) {
    if (!OPEN_READ(KE, BACFILE.trimmed())) STOP(" Cannot open background data file");
    std::string line;
    if (!READ_LINE(KE, line)) stop_closed(KE, " Error reading background data");
    Text<70> TITLE(line);
    WRITE(SCREEN, "2X, A, A70", {"Title: ", TITLE});

    // Background points, one to a line, up to a separator line.
    int32_t I = 0;
    bool regions = false;
    while (READ_LINE(KE, line)) {
        if (separator_line(line)) {
            regions = true;
            break;
        }
        I = I + 1;
        if (I > IBZ) {
            WRITE(SCREEN, "2X, A, I3, /, 2X, A, I3, A",
                  {"Number of background data > ", IBZ, "Only ", IBZ, " background data are allowed"});
            CLOSE(KE);
            STOP();
        }
        BACKSPACE(KE);
        if (read_numbers(KE, {&POS(I), &BCK(I)}) != IOS_OK) {
            tell_error_line(KE);
            stop_closed(KE, " Error reading background data");
        }
        // The interpolation multiplies the step in intensity by a distance
        // in angle up to the segment's length: that product must be held.
        if (I >= 2 && !std::isfinite((BCK(I) - BCK(I - 1)) * (POS(I) - POS(I - 1)))) {
            tell_error_line(KE);
            stop_closed(KE, " Error reading background data");
        }
    }
    IBCK = I;
    WRITE(SCREEN, "2X, A, I3", {"Number of background data = ", IBCK});

    // Excluded regions, pairs of lower and upper angle, to the end of the file.
    if (regions) {
        I = 0;
        float X = 0.0F, Y = 0.0F;
        for (;;) {
            int st = read_numbers(KE, {&X, &Y});
            if (st == IOS_END) break;
            if (st != IOS_OK) {
                tell_error_line(KE);
                stop_closed(KE, " Error reading excluded regions");
            }
            I = I + 1;
            if (I > IEZ) {
                WRITE(SCREEN, "2X, A, I3, /, 2X, A, I3, A",
                      {"Number of excluded regions > ", IEZ, "Only ", IEZ, " are allowed"});
                CLOSE(KE);
                STOP();
            }
            EXCL(1, I) = X;
            EXCL(2, I) = Y;
        }
        IEXCL = I;
    }
    WRITE(SCREEN, "2X, A, I2", {"Number of excluded regions = ", IEXCL});
    CLOSE(KE);

    // A fixed background needs points to interpolate, in ascending order.
    if (IBCK == 0) STOP(std::string(" No background point in background data file ") + BACFILE.str());
    for (int32_t K = 2; K <= IBCK; ++K) {
        if (POS(K) < POS(K - 1)) {
            auto l = FORMAT_LINES("1X, A, I3, A", {"Background point", K, " lies below the point before it in file "});
            STOP(l[0] + BACFILE.str() + " (points must ascend in 2theta)");
        }
    }
}

void BACALC(V1<const float> POS, V1<const float> BCK, int32_t IBCK, int32_t IBZ, V1<const float> THE,
            V1<float> BAC, int32_t IZAHL, int32_t IDZ) {
    const int32_t NB = IBCK < IBZ ? IBCK : IBZ;
    const int32_t NP = IZAHL < IDZ ? IZAHL : IDZ;
    for (int32_t I = 1; I <= NP; ++I) {
        const float X = THE(I);
        if (NB < 1) {
            BAC(I) = 0.0F;
            continue;
        }
        if (X < POS(1)) {
            BAC(I) = BCK(1);
            continue;
        }
        if (X > POS(NB)) {
            BAC(I) = BCK(NB);
            continue;
        }
        // The first segment, in order, that reaches the point: a point on an
        // inner background point belongs to the segment that ends there.
        // Without one (a single point, or all at one angle) the point lies on
        // the first background point.
        float B = BCK(1);
        for (int32_t K = 1; K < NB; ++K) {
            if (POS(K + 1) == POS(K)) continue;
            if (POS(K) <= X && X <= POS(K + 1)) {
                B = (X - POS(K)) * (BCK(K + 1) - BCK(K)) / (POS(K + 1) - POS(K)) + BCK(K);
                break;
            }
        }
        BAC(I) = B;
    }
}

}  // namespace korvan
