/*
 * Searches the global parameters first, then each phase's parameters and its reflections'
 * intensities, and returns at the first match, so a variable shared by several parameters is named
 * after the earliest in that order.
 */
#include "refine/varname.h"

#include "refine/slots.h"
#include "reflections/hklcode.h"
#include "textio/layout.h"

namespace korvan {

std::string variable_name(int32_t K, int32_t NPHASE, int32_t NPROF, V1<const int32_t> IMO, V1<const int32_t> LGLB,
                          V2<const int32_t> LPAR, V1<const int32_t> LINT, V1<const int32_t> IREF,
                          V1<const int32_t> IC) {
    // The displacement and the transparency by their full names.
    for (int32_t J = 1; J <= NGLOBAL; ++J)
        if (LGLB(J) == K) return std::string(J <= NGLB ? GLB_LONG_NAME[J - 1] : GLB_MSG_NAME[J - 1]);
    const std::string of = " of phase ";
    int32_t first = 1;
    for (int32_t IP = 1; IP <= NPHASE; ++IP) {
        for (int32_t J = 1; J <= NPAR; ++J) {
            if (LPAR(J, IP) != K) continue;
            std::string_view name = J == PAR_SHAPE1 ? shape1_long_name(NPROF) : PAR_LONG_NAME[J - 1];
            if (name.empty()) name = PAR_MSG_NAME[J - 1];
            return std::string(name) + of + std::to_string(IP);
        }
        // LINT and IREF run on from phase to phase: with IC = 3, 2 the second phase takes entries
        // 4 and 5.
        for (int32_t I = first; I < first + IC(IP); ++I) {
            if (LINT(I) != K) continue;
            int32_t H, KK, L, N, IQ;
            DCODHKL(IREF(I), H, KK, L, N, IQ);
            std::string hkl = "I(" + FMT_I(H, 4) + FMT_I(KK, 4) + FMT_I(L, 4);
            if (IMO(IP) == 1) hkl += FMT_I(N, 4);
            return hkl + ")" + of + std::to_string(IP);
        }
        first += IC(IP);
    }
    // Reached when nothing searched carries K, so a message still gets a name.
    return "variable " + std::to_string(K);
}

}  // namespace korvan
