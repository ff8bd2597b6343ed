/*
 * Converts unit cells between direct and reciprocal form and tests whether given angles or cosines
 * span a volume. REZI and DIRECT are opposite conversions, and DIRECT also carries standard
 * deviations through a matrix of partial derivatives. Neither conversion checks its input: both
 * divide by a volume term and by sines, so the matching predicate has to hold beforehand. No state
 * is kept between calls.
 */
#include "crystal/cell.h"
#include "textio/consts.h"

#include <cmath>

namespace korvan {

// Angles of 90 degrees give a volume factor of about 1. Three angles of 120 degrees each pass the
// range test but give 1 - 0.25 - 0.75 = 0, because the axes lie in one plane, and are rejected.
bool angles_form_cell(V1<const float> CELLD) {
    bool ok = true;
    float C[3];
    for (int32_t K = 0; K < 3; ++K) {
        const float ANG = CELLD(4 + K);
        // The negated form also rejects a NaN angle, for which both comparisons are false.
        if (!(ANG > 0.0F && ANG < 180.0F)) ok = false;
        C[K] = std::cos(ANG * PI / 180.0F);
    }
    const float VS = 1.0F + 2.0F * C[0] * C[1] * C[2] - C[0] * C[0] - C[1] * C[1] - C[2] * C[2];
    return ok && VS > 1.0E-6F;
}

bool reciprocal_forms_cell(V1<const float> CELLR) {
    bool ok = true;
    for (int32_t K = 1; K <= 3; ++K) {
        // An infinite length passes the first comparison, so finiteness needs its own test.
        if (!(CELLR(K) > 0.0F && std::isfinite(CELLR(K)))) ok = false;
        if (!(std::fabs(CELLR(3 + K)) < 1.0F)) ok = false;
    }
    const float C1 = CELLR(4), C2 = CELLR(5), C3 = CELLR(6);
    const float VS = 1.0F + 2.0F * C1 * C2 * C3 - C1 * C1 - C2 * C2 - C3 * C3;
    return ok && VS > 1.0E-6F;
}

// For a = 2, b = 4, c = 5 with right angles, V is 40, a* is 5 * 4 / 40 = 0.5 and 1/V is 0.025.
void REZI(V1<const float> CELLD, V1<float> CELLR) {
    const float A = CELLD(1);
    const float B = CELLD(2);
    const float C = CELLD(3);
    const float CA = std::cos(CELLD(4) * PI / 180.0F);
    const float CB = std::cos(CELLD(5) * PI / 180.0F);
    const float CG = std::cos(CELLD(6) * PI / 180.0F);
    const float SA = std::sqrt(1.0F - CA * CA);
    const float SB = std::sqrt(1.0F - CB * CB);
    const float SG = std::sqrt(1.0F - CG * CG);

    const float V = std::sqrt(1.0F + 2.0F * CG * CB * CA - CA * CA - CB * CB - CG * CG) * C * B * A;

    const float AS = SA * C * B / V;
    const float BS = SB * C * A / V;
    const float CS = SG * B * A / V;
    const float CAS = (CG * CB - CA) / (SG * SB);
    const float CBS = (CG * CA - CB) / (SG * SA);
    const float CGS = (CB * CA - CG) / (SB * SA);

    CELLR(1) = AS;
    CELLR(2) = BS;
    CELLR(3) = CS;
    CELLR(4) = CAS;
    CELLR(5) = CBS;
    CELLR(6) = CGS;
    CELLR(7) = AS * AS;
    CELLR(8) = BS * BS;
    CELLR(9) = CS * CS;
    // The factor 2 merges the two equal cross terms, so 1/d^2 takes each mixed index product once.
    CELLR(10) = 2.0F * CAS * CS * BS;
    CELLR(11) = 2.0F * AS * CBS * CS;
    CELLR(12) = 2.0F * AS * CGS * BS;
    CELLR(13) = 1.0F / V;
}

void DIRECT(V1<const float> CELLR, V1<const float> STDD, V1<float> CELLD, V1<float> DELTA, float& VOL,
            float& DVOL) {
    // Reciprocal lengths and cosines.
    float RL[4], C[4], S[4];
    for (int I = 1; I <= 3; ++I) {
        RL[I] = CELLR(I);
        C[I] = CELLR(3 + I);
        S[I] = std::sqrt(1.0F - C[I] * C[I]);
    }
    // R[I] / T[I] is the cosine of direct angle I; both parts are kept because the derivatives
    // below need them separately.
    float R[4], T[4];
    R[1] = C[2] * C[3] - C[1];
    R[2] = C[1] * C[3] - C[2];
    R[3] = C[1] * C[2] - C[3];
    T[1] = S[3] * S[2];
    T[2] = S[1] * S[3];
    T[3] = S[1] * S[2];
    const float U = std::sqrt(1.0F + 2.0F * C[1] * C[2] * C[3] - C[1] * C[1] - C[2] * C[2] - C[3] * C[3]);

    // Direct lengths and angles.
    float L[4], CD[4], SD[4];
    for (int I = 1; I <= 3; ++I) {
        L[I] = S[I] / RL[I] / U;
        CD[I] = R[I] / T[I];
        CELLD(I) = L[I];
        CELLD(3 + I) = std::acos(CD[I]) * RAD_DEG;
        SD[I] = std::sqrt(1.0F - CD[I] * CD[I]);
    }

    // Jacobian of (a, b, c, alpha, beta, gamma in radians) with respect to
    // (a*, b*, c*, cos alpha*, cos beta*, cos gamma*).
    float D[7][7] = {};
    for (int I = 1; I <= 3; ++I) {
        D[I][I] = -L[I] / RL[I];
        // U depends on all three cosines, with dU/dC[J] = R[J] / U, so each length has a term for
        // every J. The next statement adds the part from S[I], which depends on its own cosine
        // only.
        for (int J = 1; J <= 3; ++J) D[I][3 + J] = -L[I] * (R[J] / U) / U;
        D[I][3 + I] -= (C[I] / S[I]) / RL[I] / U;
    }
    // Partial derivatives of R and T with respect to the cosines.
    const float DR[4][4] = {{0, 0, 0, 0},
                            {0, -1.0F, C[3], C[2]},
                            {0, C[3], -1.0F, C[1]},
                            {0, C[2], C[1], -1.0F}};
    const float DT[4][4] = {{0, 0, 0, 0},
                            {0, 0.0F, -(C[2] / S[2]) * S[3], -(C[3] / S[3]) * S[2]},
                            {0, -(C[1] / S[1]) * S[3], 0.0F, -(C[3] / S[3]) * S[1]},
                            {0, -(C[1] / S[1]) * S[2], -(C[2] / S[2]) * S[1], 0.0F}};
    for (int I = 1; I <= 3; ++I) {
        for (int J = 1; J <= 3; ++J) {
            // Quotient rule for R / T combined with the arccosine derivative -1 / SD, whose minus
            // sign is absorbed by the order of the difference.
            D[3 + I][3 + J] = (R[I] * DT[I][J] - T[I] * DR[I][J]) / SD[I] / T[I] / T[I];
        }
    }

    float DEL[7];
    for (int I = 1; I <= 6; ++I) {
        float SUM = 0.0F;
        for (int J = 1; J <= 6; ++J) SUM += D[I][J] * D[I][J] * STDD(J) * STDD(J);
        DEL[I] = std::sqrt(SUM);
    }

    // Volume and its standard deviation (angle deviations still in radians).
    const float CAL = CD[1], CBE = CD[2], CGA = CD[3];
    const float VS = 1.0F + 2.0F * CGA * CBE * CAL - CAL * CAL - CBE * CBE - CGA * CGA;
    VOL = std::sqrt(VS) * L[2] * L[3] * L[1];
    // T1 to T3 are the relative volume changes from alpha, gamma and beta, and practically vanish
    // at right angles. Relative length deviations of 0.003, 0.004 and 0 then give DVOL / VOL =
    // 0.005.
    const float T1 = (CAL - CGA * CBE) * (DEL[4] / VS) * SD[1];
    const float T2 = (CGA - CBE * CAL) * (DEL[6] / VS) * SD[3];
    const float T3 = (CBE - CGA * CAL) * (DEL[5] / VS) * SD[2];
    const float T4 = DEL[2] / L[2];
    const float T5 = DEL[3] / L[3];
    const float T6 = DEL[1] / L[1];
    DVOL = VOL * std::sqrt(T1 * T1 + T2 * T2 + T3 * T3 + T4 * T4 + T5 * T5 + T6 * T6);

    for (int I = 1; I <= 3; ++I) DELTA(I) = DEL[I];
    for (int I = 4; I <= 6; ++I) DELTA(I) = DEL[I] * 180.0F / PI;
}

}  // namespace korvan
