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
#include <climits>
#include <cmath>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "refine/parcod.h"
#include "refine/slots.h"
#include "reflections/hklcode.h"
#include "textio/layout.h"
#include "textio/limits.h"
#include "textio/stop.h"
#include "textio/units.h"

namespace korvan {

namespace {

// A code that is not one of those its line takes; IP 0: global parameter J
// (field J of the GLB line, or after the ten of it the fields 3 and 4 of the
// SHF line), otherwise phase parameter J of phase IP.
[[noreturn]] void bad_coding(int32_t J, int32_t IP) {
    const std::string_view name = IP == 0 ? GLB_MSG_NAME[J - 1] : PAR_MSG_NAME[J - 1];
    WRITE(SCREEN, "/, 2X, A, A", {"ERROR: Bad coding of the ", Text<33>(name)});
    if (IP == 0 && J > NGLB)
        coding_field_note("field " + std::to_string(J - GLB_DISP + 3) + " of the SHF line", "a global code is 0 or 1");
    else if (IP == 0) coding_field_note("field " + std::to_string(J) + " of the GLB line", "a global code is 0 or 1");
    else if (J >= PAR_TCHX) coding_field_note(par_fields({J}, IP), "a code of this line is 0, 1 or %N");
    else coding_field_note(par_fields({J}, IP), "a phase code is 0, 1, =NN or %N");
    STOP();
}

// More variables asked for than there is room for: thrown once the message
// is printed, so that PARCOD can say how many the codes ask for.
struct TooMany {};

// The next variable number, within the limit LIMIT.
int32_t next_variable(int32_t& K, int32_t LIMIT) {
    K = K + 1;
    if (K > LIMIT) {
        WRITE(SCREEN, "A, I5, A", {"Too many parameters! Only ", LIMIT, " parameters are allowed."});
        throw TooMany{};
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
enum class Kind { SHAPE1, SHAPE2, ASYMMETRY, CARRIED, WIDTH, POSITION, LORENTZ_X, LORENTZ_Y, AXIAL_S, AXIAL_H };
Kind kind_of(int32_t J) {
    if (J == PAR_TCHX) return Kind::LORENTZ_X;
    if (J == PAR_TCHY) return Kind::LORENTZ_Y;
    if (J == PAR_AXS) return Kind::AXIAL_S;
    if (J == PAR_AXH) return Kind::AXIAL_H;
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
        const Text<5>& CODE = CPAR(cpar_of(J), IP);
        switch (CODE.at(1)) {
            case '0':
            case '1':
                break;
            case '%': {
                const int32_t JP = reference(CODE);
                if (JP <= 0 || JP >= IP) bad_coding(J, IP);
                break;
            }
            case '=': {
                const int32_t JR = reference(CODE);
                if (JR < 1 || JR > 15 || kind_of(tied_parameter(JR)) != kind_of(J)) bad_coding(J, IP);
                break;
            }
            default:
                bad_coding(J, IP);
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
                      int32_t IBEG, int32_t IEND, int32_t& K, int32_t LIMIT, V1<const float> RATIO) {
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
            LINT(N) = next_variable(K, LIMIT);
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

// The coding itself (PARCOD's steps), with at most LIMIT variables; K counts
// the variables given out.
void code_variables(const parcod_data& ARGS, int32_t LIMIT, int32_t& K) {
    auto& CGLB = ARGS.CGLB;
    auto& CPAR = ARGS.CPAR;
    auto& CINT = ARGS.CINT;
    auto& AGLB = ARGS.AGLB;
    auto& APAR = ARGS.APAR;
    auto& AINT = ARGS.AINT;
    auto& LGLB = ARGS.LGLB;
    auto& LPAR = ARGS.LPAR;
    auto& LINT = ARGS.LINT;
    auto& IPAR = ARGS.IPAR;
    auto& IREF = ARGS.IREF;
    auto& IC = ARGS.IC;
    auto& IRS = ARGS.IRS;
    auto& LPHASE = ARGS.LPHASE;
    auto& NPHASE = ARGS.NPHASE;
    auto& NPROF = ARGS.NPROF;
    auto& MSZ = ARGS.MSZ;
    auto& MAXS = ARGS.MAXS;
    auto& LAUE = ARGS.LAUE;
    auto& IMO = ARGS.IMO;
    auto& RATIO = ARGS.RATIO;
    K = 0;

    // 1: global codes, "0" or "1" only: the ten of the GLB line, then the
    // displacement and the transparency.
    for (int32_t J = 1; J <= NGLOBAL; ++J) {
        const char C = CGLB(J).at(1);
        if (C != '0' && C != '1') bad_coding(J, 0);
        LGLB(J) = 0;
        AGLB(J) = 0.0F;
        if (C == '1') {
            LGLB(J) = next_variable(K, LIMIT);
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
    if (any_refined({G(GLB_DISP), G(GLB_TRANSP)}))
        WRITE(SCREEN, "2X, A, 2F8.2", {"Displacement, transparency = ", G(GLB_DISP), G(GLB_TRANSP)});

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
            const Text<5>& CODE = CPAR(cpar_of(J), IP);
            const char C = CODE.at(1);
            if (C == '1') {
                LPAR(J, IP) = next_variable(K, LIMIT);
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
        if (NPROF == 1 || NPROF == 2 || NPROF == 3 || NPROF == 4 || NPROF == 8 || NPROF == 9) {
            if (shape1 || shape2) {
                WRITE(SCREEN, "/, 2X, A",
                      {"ERROR: Profile parameter \"Skewness/Eta/Pearson-M\"          cannot be refined"});
                std::vector<int32_t> J;
                if (shape1) J.push_back(PAR_SHAPE1);
                if (shape2) J.push_back(PAR_SHAPE2);
                coding_field_note(par_fields(J, IP), "this profile function has no shape parameter; write 0");
                STOP();
            }
        } else if (NPROF == 5) {
            if (shape1 || shape2)
                WRITE(SCREEN, "2X, A, 2F8.2", {"Skewness, Excess = ", P(PAR_SHAPE1), P(PAR_SHAPE2)});
        } else if (NPROF == 6 || NPROF == 7) {
            if (shape2) {
                WRITE(SCREEN, "/, 2X, A", {"ERROR: Profile parameter \"Excess\" cannot be refined"});
                coding_field_note(par_fields({PAR_SHAPE2}, IP), "write 0 there");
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
                std::vector<int32_t> J;
                for (int32_t JQ = PAR_Q1; JQ <= PAR_Q3; ++JQ)
                    if (P(JQ) > 0.01F) J.push_back(JQ);
                coding_field_note(par_fields(J, IP), "the phase is not modulated; write 0");
                STOP();
            }
        }
        if (any_refined({P(14), P(15), P(16), P(17), P(18), P(19)}))
            WRITE(SCREEN, "2X, A, 6F8.2", {"Cell constants = ", P(14), P(15), P(16), P(17), P(18), P(19)});
        if (any_refined({P(PAR_TCHX), P(PAR_TCHY)}))
            WRITE(SCREEN, "2X, A, 2F8.2", {"Lorentzian widths X, Y = ", P(PAR_TCHX), P(PAR_TCHY)});
        if (any_refined({P(PAR_AXS), P(PAR_AXH)}))
            WRITE(SCREEN, "2X, A, 2F8.2", {"Axial divergence S/L, H/L = ", P(PAR_AXS), P(PAR_AXH)});

        // 4.10: the intensities.
        if (CPAR(CPAR_INT, IP).at(1) == '1') {
            code_intensities(CINT, AINT, LINT, IREF, IBEG, IEND, K, LIMIT, RATIO);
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
    for (int32_t J = 1; J <= NGLOBAL; ++J) use(LGLB(J));
    for (int32_t IP = 1; IP <= NP; ++IP)
        for (int32_t J = 1; J <= NPAR; ++J) use(LPAR(J, IP));
    for (int32_t N = 1; N <= IEND; ++N) use(LINT(N));
}

// The number of variables the codes ask for, without a limit: the coding
// done again, silently, on copies of the codes as given and on work arrays
// of its own.  Negative (minus the number reached) when a coding error
// further on would have stopped the run before the count was complete.
int32_t variables_asked(V1<const Text<5>> CGLB, const std::vector<Text<5>>& GIVEN, int32_t NCODES,
                        V1<const Text<5>> CINT, V1<const int32_t> IREF, V1<const int32_t> IC, int32_t IRS,
                        int32_t LPHASE, int32_t NPHASE, int32_t NPROF, int32_t MSZ, V1<const int32_t> LAUE,
                        V1<const int32_t> IMO, V1<const float> RATIO) {
    std::vector<Text<5>> codes = GIVEN;
    codes.resize(static_cast<size_t>(NCODES * LPHASE));
    std::vector<float> aglb(NGLOBAL), apar(static_cast<size_t>(NPAR * LPHASE)), aint(static_cast<size_t>(IRS));
    std::vector<int32_t> lglb(NGLOBAL), lpar(apar.size()), lint(aint.size()), ipar(static_cast<size_t>(MSZ));
    const int32_t S = static_cast<int32_t>(codes.size());
    V2<Text<5>> CPAR(codes.data(), {NCODES, LPHASE}, S);
    int32_t K = 0, MAXS = 0;
    bool complete = true;
    {
        ScreenCapture quiet;
        try {
            const parcod_data D{.CGLB = CGLB,
                                .CPAR = CPAR,
                                .CINT = CINT,
                                .AGLB = V1<float>(aglb.data(), {NGLOBAL}, NGLOBAL),
                                .APAR = V2<float>(apar.data(), {NPAR, LPHASE}, NPAR * LPHASE),
                                .AINT = V1<float>(aint.data(), {IRS}, IRS),
                                .LGLB = V1<int32_t>(lglb.data(), {NGLOBAL}, NGLOBAL),
                                .LPAR = V2<int32_t>(lpar.data(), {NPAR, LPHASE}, NPAR * LPHASE),
                                .LINT = V1<int32_t>(lint.data(), {IRS}, IRS),
                                .IPAR = V1<int32_t>(ipar.data(), {MSZ}, MSZ),
                                .IREF = IREF,
                                .IC = IC,
                                .IRS = IRS,
                                .LPHASE = LPHASE,
                                .NPHASE = NPHASE,
                                .NPROF = NPROF,
                                .MSZ = MSZ,
                                .MAXS = MAXS,
                                .LAUE = LAUE,
                                .IMO = IMO,
                                .RATIO = RATIO};
            code_variables(D, INT32_MAX, K);
        } catch (const StopRun&) {
            complete = false;
        }
    }
    return complete ? K : -K;
}

}  // namespace

int32_t par_field(int32_t J) { return J <= 3 ? J : J - 4; }

std::string par_fields(std::vector<int32_t> J, int32_t IP) {
    // The codes of the TCH and AXD lines are their third and fourth fields.
    if (!J.empty() && J[0] >= PAR_TCHX) {
        std::string t = "field " + std::to_string(J[0] == PAR_TCHX || J[0] == PAR_AXS ? 3 : 4);
        t += J[0] <= PAR_TCHY ? " of the TCH line" : " of the AXD line";
        if (IP > 0) t += " of phase " + std::to_string(IP);
        return t;
    }
    std::string t = J.size() == 1 ? "field " : "fields ";
    for (size_t I = 0; I < J.size(); ++I) {
        if (I > 0) t += I + 1 == J.size() ? " and " : ", ";
        t += std::to_string(par_field(J[I]));
    }
    t += " of the PAR line";
    if (IP > 0) t += " of phase " + std::to_string(IP);
    return t;
}

void coding_field_note(std::string_view where, std::string_view advice) {
    WRITE(SCREEN, "2X, 5A", {"(", where, ": ", advice, ")"});
}

float packed_code(int32_t K, float A) {
    if (K == 0) return 0.0F;
    return std::copysign(10.0F * static_cast<float>(K) + std::fabs(A), A);
}

void PARCOD(const parcod_data& ARGS) {
    auto& CGLB = ARGS.CGLB;
    auto& CPAR = ARGS.CPAR;
    auto& CINT = ARGS.CINT;
    auto& IREF = ARGS.IREF;
    auto& IC = ARGS.IC;
    auto& IRS = ARGS.IRS;
    auto& LPHASE = ARGS.LPHASE;
    auto& NPHASE = ARGS.NPHASE;
    auto& NPROF = ARGS.NPROF;
    auto& MSZ = ARGS.MSZ;
    auto& LAUE = ARGS.LAUE;
    auto& IMO = ARGS.IMO;
    auto& RATIO = ARGS.RATIO;
    // The codes as given: the coding completes the cell codes in place.
    const int32_t NCODES = CPAR.extent(0);
    const int32_t NGIVEN = NCODES * LPHASE < CPAR.avail() ? NCODES * LPHASE : CPAR.avail();
    const std::vector<Text<5>> GIVEN(CPAR.data(), CPAR.data() + NGIVEN);
    int32_t K = 0;
    try {
        code_variables(ARGS, MSZ, K);
    } catch (const TooMany&) {
        // How many the codes ask for, so that the user knows how many to fix.
        const int32_t ASKED = variables_asked(CGLB, GIVEN, NCODES, CINT, IREF, IC, IRS, LPHASE, NPHASE, NPROF,
                                              MSZ, LAUE, IMO, RATIO);
        const std::string N = std::to_string(ASKED < 0 ? -ASKED : ASKED);
        if (ASKED > 0)
            WRITE(SCREEN, "2X, 5A", {"The codes ask for ", N, " parameters: fix or tie ",
                                      std::to_string(ASKED - MSZ), " of them (code 0, or =NN and %N)."});
        else
            WRITE(SCREEN, "2X, 3A", {"The codes ask for at least ", N, " parameters (a coding error follows)."});
        // Or the run holds them all.
        if (ASKED > 0 && ASKED <= limits::MAX_MSZ)
            WRITE(SCREEN, "2X, 3A", {"Or let the run hold them: a LIM> line with ", N,
                                      " or more parameters (its third value)."});
        STOP();
    }
}

}  // namespace korvan
