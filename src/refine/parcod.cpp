// The coding of the refinable parameters.
//
// Every parameter keeps its variable number and its multiplier apart; the
// packed form 10 K + multiplier is only what the echo prints.  A tie of a
// reflection to its twin at the other wavelength component takes the twin's
// variable and the ratio of the two components' intensity factors, so a
// factor of 10 or more, or a second wavelength shorter than the first, still
// ties the pair correctly; whether the pair is refined is the code of its
// first-component reflection.
//
// An "=" tie joins parameters of one kind only (each shape parameter alone,
// the asymmetry alone, the half-width parameters, the positions: wave
// vector and cell together):
// the calculated pattern adds one derivative term per kind and variable,
// which is right for a variable shared within a kind only.
#include <cmath>
#include <initializer_list>
#include <span>
#include <vector>

#include "refine/parcod.h"
#include "refine/slots.h"
#include "reflections/hklcode.h"
#include "textio/layout.h"
#include "textio/stop.h"
#include "textio/units.h"

namespace korvan {

namespace {

[[noreturn]] void bad_coding(std::string_view name) {
    WRITE(SCREEN, "/, 2X, A, A", {"ERROR: Bad coding of the ", Text<33>(name)});
    STOP();
}

// The next variable number, within the limit MSZ.
int32_t next_variable(int32_t& K, int32_t MSZ) {
    K = K + 1;
    if (K > MSZ) {
        WRITE(SCREEN, "A, I5, A", {"Too many parameters! Only ", MSZ, " parameters are allowed."});
        STOP();
    }
    return K;
}

// The reference number of an "=" or "%" code: characters 2 and 3, a
// two-digit field in which blanks are ignored.  -1 when the field holds
// anything but digits and blanks, or no digit at all.
int32_t reference(const Text<5>& CODE) {
    int32_t J = 0;
    bool digit = false;
    for (int I = 2; I <= 3; ++I) {
        const char C = CODE.at(I);
        if (C == ' ') continue;
        if (C < '0' || C > '9') return -1;
        J = 10 * J + (C - '0');
        digit = true;
    }
    return digit ? J : -1;
}

// The phase parameter that "=" reference number J (1 to 15, the refinable
// parameters in the order of the PAR line) stands for.
int32_t tied_parameter(int32_t J) { return J <= 3 ? J : J + 4; }

// The kind of a phase parameter: parameters of one kind share the form of
// their derivative terms, so only they can share a variable through "=".
enum class Kind { SHAPE1, SHAPE2, ASYMMETRY, CARRIED, WIDTH, POSITION };
Kind kind_of(int32_t J) {
    if (J == PAR_SHAPE1) return Kind::SHAPE1;
    if (J == PAR_SHAPE2) return Kind::SHAPE2;
    if (J == PAR_ASYM) return Kind::ASYMMETRY;
    if (J >= PAR_U && J <= PAR_W) return Kind::WIDTH;
    if (J >= PAR_Q1) return Kind::POSITION;  // wave vector and reciprocal cell
    return Kind::CARRIED;
}

// Step 2 of a phase: the codes of parameters 1 to 19.
void check_phase_codes(V2<Text<5>> CPAR, int32_t IP) {
    for (int32_t J = 1; J <= NPAR; ++J) {
        const Text<5>& CODE = CPAR(J, IP);
        const std::string_view name = PAR_MSG_NAME[J - 1];
        switch (CODE.at(1)) {
            case '0':
            case '1':
                break;
            case '%': {
                const int32_t JP = reference(CODE);
                if (JP <= 0 || JP >= IP) bad_coding(name);
                break;
            }
            case '=': {
                const int32_t JR = reference(CODE);
                if (JR < 1 || JR > 15 || kind_of(tied_parameter(JR)) != kind_of(J)) bad_coding(name);
                break;
            }
            default:
                bad_coding(name);
        }
    }
}

// The multiplier of a reflection of component IQN tied to the same
// reflection of component IQJ, whose multiplier is AJ: the ratio of the two
// components' intensity factors.  False when no finite ratio exists.
bool twin_multiplier(int32_t IQN, int32_t IQJ, float AJ, V1<const float> RATIO, float& A) {
    if (IQN == IQJ) {
        A = AJ;
        return true;
    }
    if (IQN < 1 || IQN > 2 || IQJ < 1 || IQJ > 2 || RATIO(IQJ) == 0.0F) return false;
    A = AJ * RATIO(IQN) / RATIO(IQJ);
    return std::isfinite(A);
}

// Step 10 of a phase: the intensities of reflections IBEG to IEND.
void code_intensities(V1<const Text<5>> CINT, V1<float> AINT, V1<int32_t> LINT, V1<const int32_t> IREF,
                      int32_t IBEG, int32_t IEND, int32_t& K, int32_t MSZ, V1<const float> RATIO) {
    // What the echo prints for each reflection: its packed code, except for
    // the twin of a fixed reflection, whose packed code is that of the twin
    // (0) minus 1 plus the intensity factor of its own component; it stays
    // fixed all the same.
    std::vector<float> shown(static_cast<size_t>(IEND >= IBEG ? IEND - IBEG + 1 : 0), 0.0F);
    for (int32_t N = IBEG; N <= IEND; ++N) {
        int32_t H, KK, L, M, IQ;
        DCODHKL(IREF(N), H, KK, L, M, IQ);
        LINT(N) = 0;
        AINT(N) = 0.0F;
        bool tied = false;
        for (int32_t J = IBEG; J < N; ++J) {
            int32_t H2, K2, L2, M2, IQ2;
            DCODHKL(IREF(J), H2, K2, L2, M2, IQ2);
            if (H2 != H || K2 != KK || L2 != L || M2 != M) continue;
            // The same reflection at the other component: its variable,
            // whatever this reflection's own code says.
            float A = 0.0F;
            if (LINT(J) == 0) {
                tied = true;
                if (IQ >= 1 && IQ <= 2) shown[static_cast<size_t>(N - IBEG)] = RATIO(IQ) - 1.0F;
            } else if (twin_multiplier(IQ, IQ2, AINT(J), RATIO, A)) {
                LINT(N) = LINT(J);
                AINT(N) = A;
                tied = true;
            }
            break;
        }
        if (tied) continue;
        // A pair follows the code of its first-component reflection, also
        // when the second wavelength is the shorter and its reflection
        // comes first in the list.
        char C = CINT(N).at(1);
        if (IQ != 1) {
            for (int32_t J = N + 1; J <= IEND; ++J) {
                int32_t H2, K2, L2, M2, IQ2;
                DCODHKL(IREF(J), H2, K2, L2, M2, IQ2);
                if (IQ2 != 1 || H2 != H || K2 != KK || L2 != L || M2 != M) continue;
                C = CINT(J).at(1);
                break;
            }
        }
        if (C == '1') {
            LINT(N) = next_variable(K, MSZ);
            AINT(N) = 1.0F;
        }
    }

    // Echo: seven codes after the text, then nine per line.
    std::vector<Item> first{Item("Intensities =   ")};
    std::vector<Item> rest;
    for (int32_t N = IBEG; N <= IEND; ++N) {
        const float P = LINT(N) != 0 ? packed_code(LINT(N), AINT(N)) : shown[static_cast<size_t>(N - IBEG)];
        if (N - IBEG < 7) first.emplace_back(P);
        else rest.emplace_back(P);
    }
    WRITE(SCREEN, "2X, A, 7F8.2", std::span<const Item>(first));
    // With none remaining the line holds the two leading blanks alone; a
    // blank move at the end of a line writes nothing, so they go as text.
    if (rest.empty()) WRITE(SCREEN, "A", {"  "});
    else WRITE(SCREEN, "2X, 9F8.2", std::span<const Item>(rest));
}

bool any_refined(std::initializer_list<float> packed) {
    for (float P : packed)
        if (P > 0.01F) return true;
    return false;
}

}  // namespace

float packed_code(int32_t K, float A) {
    if (K == 0) return 0.0F;
    return std::copysign(10.0F * static_cast<float>(K) + std::fabs(A), A);
}

void PARCOD(V1<const Text<5>> CGLB, V2<Text<5>> CPAR, V1<const Text<5>> CINT, V1<float> AGLB, V2<float> APAR,
            V1<float> AINT, V1<int32_t> LGLB, V2<int32_t> LPAR, V1<int32_t> LINT, V1<int32_t> IPAR,
            V1<const int32_t> IREF, V1<const int32_t> IC, int32_t IRS, int32_t LPHASE, int32_t NPHASE,
            int32_t NPROF, int32_t MSZ, int32_t& MAXS, V1<const int32_t> LAUE, V1<const int32_t> IMO,
            V1<const float> RATIO) {
    int32_t K = 0;

    // 1: global codes, "0" or "1" only.
    for (int32_t J = 1; J <= NGLB; ++J) {
        const char C = CGLB(J).at(1);
        if (C != '0' && C != '1') bad_coding(GLB_MSG_NAME[J - 1]);
        LGLB(J) = 0;
        AGLB(J) = 0.0F;
        if (C == '1') {
            LGLB(J) = next_variable(K, MSZ);
            AGLB(J) = 1.0F;
        }
    }

    // 2: global echo.
    auto G = [&](int32_t J) { return packed_code(LGLB(J), AGLB(J)); };
    if (any_refined({G(1), G(2), G(3)}))
        WRITE(SCREEN, "2X, A, 3F8.2", {"Zeropoint, peak-shift param. = ", G(1), G(2), G(3)});
    if (any_refined({G(4), G(5), G(6), G(7), G(8), G(9)}))
        WRITE(SCREEN, "2X, A, 6F8.2", {"Background parameters = ", G(4), G(5), G(6), G(7), G(8), G(9)});
    if (any_refined({G(10)})) WRITE(SCREEN, "2X, A, F8.2", {"Wavelength L1 = ", G(10)});

    // 4: the phases, their reflections one after the other.
    const int32_t NP = NPHASE < LPHASE ? NPHASE : LPHASE;
    int32_t IEND = 0;
    for (int32_t IP = 1; IP <= NP; ++IP) {
        const int32_t IBEG = IEND + 1;
        IEND = IEND + IC(IP);
        if (IEND > IRS) IEND = IRS;

        // 4.1: the phase heading, when anything of the phase is coded.
        if (NPHASE > 1) {
            bool coded = false;
            for (int32_t J = 1; J <= NCPAR; ++J) coded = coded || CPAR(J, IP).at(1) != '0';
            if (coded) WRITE(SCREEN, "/, 2X, A, I2, A", {"Phase ", IP, ":"});
        }

        // 4.2-4.3: the codes, and the cell codes against the Laue class.
        check_phase_codes(CPAR, IP);
        if (MPRCHK(CPAR.from(PAR_ASTAR, IP), LAUE(IP)) != 0) STOP();

        // 4.4: variables in index order; a tie takes the coding of that moment.
        for (int32_t J = 1; J <= NPAR; ++J) {
            LPAR(J, IP) = 0;
            APAR(J, IP) = 0.0F;
        }
        for (int32_t J = 1; J <= NPAR; ++J) {
            const Text<5>& CODE = CPAR(J, IP);
            const char C = CODE.at(1);
            if (C == '1') {
                LPAR(J, IP) = next_variable(K, MSZ);
                APAR(J, IP) = 1.0F;
            } else if (C == '=') {
                const int32_t T = tied_parameter(reference(CODE));
                LPAR(J, IP) = LPAR(T, IP);
                APAR(J, IP) = APAR(T, IP);
            } else if (C == '%') {
                const int32_t JP = reference(CODE);
                LPAR(J, IP) = LPAR(J, JP);
                APAR(J, IP) = APAR(J, JP);
            }
        }
        auto P = [&](int32_t J) { return packed_code(LPAR(J, IP), APAR(J, IP)); };

        // 4.5: the shape parameters the profile function has.
        const bool shape1 = P(PAR_SHAPE1) > 0.01F, shape2 = P(PAR_SHAPE2) > 0.01F;
        if (NPROF == 1 || NPROF == 2 || NPROF == 3 || NPROF == 4 || NPROF == 8) {
            if (shape1 || shape2) {
                WRITE(SCREEN, "/, 2X, A",
                      {"ERROR: Profile parameter \"Skewness/Eta/Pearson-M\"          cannot be refined"});
                STOP();
            }
        } else if (NPROF == 5) {
            if (shape1 || shape2)
                WRITE(SCREEN, "2X, A, 2F8.2", {"Skewness, Excess = ", P(PAR_SHAPE1), P(PAR_SHAPE2)});
        } else if (NPROF == 6 || NPROF == 7) {
            if (shape2) {
                WRITE(SCREEN, "/, 2X, A", {"ERROR: Profile parameter \"Excess\" cannot be refined"});
                STOP();
            }
            if (shape1)
                WRITE(SCREEN, "2X, A, F8.2", {NPROF == 6 ? "Eta (Pseudo-Voigt) = " : "Pearson-M = ", P(PAR_SHAPE1)});
        }

        // 4.6-4.9: asymmetry, half-width, wave vector, cell.
        if (any_refined({P(PAR_ASYM)})) WRITE(SCREEN, "2X, A, F8.2", {"Asymmetry parameter = ", P(PAR_ASYM)});
        if (any_refined({P(PAR_U), P(PAR_V), P(PAR_W)}))
            WRITE(SCREEN, "2X, A, 3F8.2", {"Halfwidth parameters = ", P(PAR_U), P(PAR_V), P(PAR_W)});
        if (any_refined({P(PAR_Q1), P(PAR_Q1 + 1), P(PAR_Q3)})) {
            if (IMO(IP) == 1) {
                WRITE(SCREEN, "2X, A, 3F8.2",
                      {"Wave vector of the modulation = ", P(PAR_Q1), P(PAR_Q1 + 1), P(PAR_Q3)});
            } else {
                WRITE(SCREEN, "/, 2X, A", {"ERROR: Wave vector cannot be refined"});
                STOP();
            }
        }
        if (any_refined({P(14), P(15), P(16), P(17), P(18), P(19)}))
            WRITE(SCREEN, "2X, A, 6F8.2", {"Cell constants = ", P(14), P(15), P(16), P(17), P(18), P(19)});

        // 4.10: the intensities.
        if (CPAR(CPAR_INT, IP).at(1) == '1') {
            code_intensities(CINT, AINT, LINT, IREF, IBEG, IEND, K, MSZ, RATIO);
        } else {
            for (int32_t N = IBEG; N <= IEND; ++N) {
                LINT(N) = 0;
                AINT(N) = 0.0F;
            }
        }
    }
    // Positions after the last phase carry no variable.
    for (int32_t N = IEND + 1; N <= IRS; ++N) {
        LINT(N) = 0;
        AINT(N) = 0.0F;
    }

    // 5.
    MAXS = K;

    // 3 and 6: the variables in use.
    for (int32_t J = 1; J <= MSZ; ++J) IPAR(J) = 0;
    auto use = [&](int32_t KV) {
        if (KV >= 1 && KV <= MSZ) IPAR(KV) = KV;
    };
    for (int32_t J = 1; J <= NGLB; ++J) use(LGLB(J));
    for (int32_t IP = 1; IP <= NP; ++IP)
        for (int32_t J = 1; J <= NPAR; ++J) use(LPAR(J, IP));
    for (int32_t N = 1; N <= IEND; ++N) use(LINT(N));
}

}  // namespace korvan
