#include "data/eich.h"

#include <cmath>
#include <string>

#include "data/numrec.h"
#include "textio/layout.h"
#include "textio/stop.h"
#include "textio/units.h"

namespace korvan {

void EICHINP(int32_t KE, const Text<80>& EICHFILE, Text<70>& TITLE, V1<float> TH_OBS, V1<float> TH_CAL,
             int32_t& NEICH, int32_t IRS) {
    if (!OPEN_READ(KE, EICHFILE.trimmed())) STOP("Cannot open SCALE file");
    std::string line;
    if (!READ_LINE(KE, line)) {
        CLOSE(KE);
        STOP("Error reading SCALE file");
    }
    TITLE = line;
    int32_t N = 0;
    float CAL = 0.0F, OBS = 0.0F;
    for (;;) {
        int st = read_numbers(KE, {&CAL, &OBS});
        if (st == IOS_END) break;
        if (st != IOS_OK) {
            tell_error_line(KE);
            CLOSE(KE);
            STOP("Error reading SCALE file");
        }
        if (N >= IRS) {
            CLOSE(KE);
            auto l = FORMAT_LINES("A, I4, A", {"More than", IRS, " reflections in SCALE file "});
            STOP(l[0] + EICHFILE.str());
        }
        N = N + 1;
        TH_CAL(N) = CAL;
        TH_OBS(N) = OBS;
    }
    CLOSE(KE);
    NEICH = N;
    WRITE(SCREEN, "2X, A, I4", {"Number of reflections = ", NEICH});

    // The correction is defined only by strictly ascending observed angles,
    // and keeps the measured angles in their order only when the reference
    // angles ascend as well.
    for (int32_t K = 2; K <= NEICH; ++K) {
        if (!(TH_OBS(K) > TH_OBS(K - 1))) {
            auto l = FORMAT_LINES("A, I4, A", {"Observed angle of reflection", K,
                                               " does not exceed the one before it in SCALE file "});
            STOP(l[0] + EICHFILE.str());
        }
        if (!(TH_CAL(K) > TH_CAL(K - 1))) {
            auto l = FORMAT_LINES("A, I4, A", {"Reference angle of reflection", K,
                                               " does not exceed the one before it in SCALE file "});
            STOP(l[0] + EICHFILE.str());
        }
    }
}

namespace {

// The line of segment I (between pairs I and I + 1): slope and shift.
void segment(V1<const float> TH_OBS, V1<const float> TH_CAL, int32_t I, float& STG, float& SHIFT) {
    STG = (TH_CAL(I + 1) - TH_CAL(I)) / (TH_OBS(I + 1) - TH_OBS(I));
    SHIFT = TH_CAL(I + 1) - STG * TH_OBS(I + 1);
}

}  // namespace

void EICH(V1<const float> TH_OBS, V1<const float> TH_CAL, int32_t NEICH, int32_t IRS, V2<float> EXCL, int32_t IEXCL,
          int32_t IEZ, V1<float> THE, int32_t IZAHL, int32_t IDZ) {
    const int32_t NE = NEICH < IRS ? NEICH : IRS;
    const int32_t NX = IEXCL < IEZ ? IEXCL : IEZ;
    const int32_t NP = IZAHL < IDZ ? IZAHL : IDZ;
    if (NE <= 0) {
        WRITE(SCREEN, "2X, A, /, 2X, A",
              {"WARNING: Number of scale data equal zero", "         Scaling on standards not possible"});
        return;
    }
    if (NE == 1) {
        const float DIFF = TH_CAL(1) - TH_OBS(1);
        for (int32_t I = 1; I <= NP; ++I) THE(I) = THE(I) + DIFF;
        for (int32_t I = 1; I <= NX; ++I) {
            EXCL(1, I) = EXCL(1, I) + DIFF;
            EXCL(2, I) = EXCL(2, I) + DIFF;
        }
        return;
    }

    // Measured angles: up to and including TH_OBS(I + 1) segment I, the
    // first segment below the standards and the last above them.
    for (int32_t J = 1; J <= NP; ++J) {
        const float X = THE(J);
        int32_t I = 1;
        while (I < NE - 1 && X > TH_OBS(I + 1)) ++I;
        float STG = 0.0F, SHIFT = 0.0F;
        segment(TH_OBS, TH_CAL, I, STG, SHIFT);
        THE(J) = X * STG + SHIFT;
    }

    // Excluded-region limits: the segment whose upper end is the first
    // observed angle above the limit; the first below the standards, the
    // last from the last standard on.
    for (int32_t J = 1; J <= NX; ++J) {
        for (int L = 1; L <= 2; ++L) {
            const float X = EXCL(L, J);
            int32_t I = 1;
            if (!(X < TH_OBS(1))) {
                while (I < NE - 1 && !(TH_OBS(I + 1) > X)) ++I;
            }
            float STG = 0.0F, SHIFT = 0.0F;
            segment(TH_OBS, TH_CAL, I, STG, SHIFT);
            EXCL(L, J) = X * STG + SHIFT;
        }
    }
}

float YSKAL(float Y1, float Y2, float X1, float X2, float X) { return Y1 + (X - X1) * (Y2 - Y1) / (X2 - X1); }

float SILAT(float TEMP) {
    // Lattice constant of silicon (nm) against temperature (K).
    static const float T_EICH[19] = {10.0F,  20.0F,  30.0F,  40.0F,  50.0F,  60.0F,  70.0F,
                                     80.0F,  90.0F,  100.0F, 110.0F, 120.0F, 130.0F, 140.0F,
                                     150.0F, 160.0F, 170.0F, 180.0F, 190.0F};
    static const float A_EICH[19] = {0.5429833F, 0.5429833F, 0.5429832F, 0.5429826F, 0.5429813F,
                                     0.5429794F, 0.5429771F, 0.5429745F, 0.542972F,  0.5429699F,
                                     0.5429684F, 0.5429675F, 0.5429678F, 0.5429689F, 0.5429711F,
                                     0.5429743F, 0.5429785F, 0.54298383F, 0.54299F};
    // The expansion law: coefficient C1 (1 - exp(-C2 (T - C3))) + C4 T in
    // 1e-6 per kelvin, integrated from A0 at T0.
    constexpr float C1 = 3.725F, C2 = 0.00588F, C3 = 124.0F, C4 = 0.0005548F;
    constexpr float A0 = 0.5430741F, T0 = 273.2F;

    const float T = TEMP;
    float A = 0.54309F;
    if (T >= 0.0F && T < 180.0F) {
        int I = 0;  // index from 0 of the lower table entry
        if (T <= T_EICH[0]) {
            I = 0;
        } else {
            while (I < 17 && !(T <= T_EICH[I + 1])) ++I;
        }
        A = YSKAL(A_EICH[I], A_EICH[I + 1], T_EICH[I], T_EICH[I + 1], T);
    } else if (T >= 180.0F && T <= 1500.0F) {
        const float E = C1 * ((T - T0) + (std::exp(-C2 * T) - std::exp(-C2 * T0)) * std::exp(C2 * C3) / C2) +
                        (C4 / 2.0F) * (T * T - T0 * T0);
        A = A0 * (1.0F + 1.0e-6F * E);
    } else {
        WRITE(SCREEN, "/, 2X, A", {"Temperature out of range"});
    }
    return A * 10.0F;
}

}  // namespace korvan
