// The arrays of a parameter coding of up to LPHASE phases, set up directly
// (no INPUT file), for the tests of PARCOD and of its cell-code check.
#pragma once

#include <string>
#include <vector>

#include "refine/parcod.h"
#include "refine/slots.h"
#include "reflections/hklcode.h"
#include "testutil.h"
#include "textio/farray.h"
#include "textio/limits.h"
#include "textio/text.h"

namespace korvan::testing {

// The arrays of one coding, all codes "0" to begin with.
struct Coding {
    Array<Text<5>, NGLOBAL> CGLB;
    Array<Text<5>, NCPAR, limits::LPHASE> CPAR;
    Array<Text<5>, limits::IRS> CINT;
    Array<float, NGLOBAL> AGLB;
    Array<float, NPAR, limits::LPHASE> APAR;
    Array<float, limits::IRS> AINT;
    Array<int32_t, NGLOBAL> LGLB;
    Array<int32_t, NPAR, limits::LPHASE> LPAR;
    Array<int32_t, limits::IRS> LINT;
    Array<int32_t, limits::MSZ> IPAR;
    Array<int32_t, limits::IRS> IREF;
    Array<int32_t, limits::LPHASE> IC, LAUE, IMO;
    Array<float, 2> RATIO;
    int32_t NPHASE = 1, NPROF = 6, MAXS = -1;

    Coding() {
        for (int J = 1; J <= NGLOBAL; ++J) CGLB(J) = "0";
        for (int IP = 1; IP <= limits::LPHASE; ++IP) {
            for (int J = 1; J <= NCPAR; ++J) CPAR(J, IP) = "0";
            LAUE(IP) = 1;
        }
        for (int N = 1; N <= limits::IRS; ++N) CINT(N) = "1";
        RATIO(1) = 1.0F;
        RATIO(2) = 0.5F;
    }
    // The phase codes from a PAR line's 16 tokens.
    void par_line(int IP, const std::vector<std::string>& tok) {
        for (int J = 1; J <= 3; ++J) CPAR(J, IP) = tok[J - 1];
        for (int J = 4; J <= 16; ++J) CPAR(J + 4, IP) = tok[J - 1];
    }
    // Reflections of phase IP after those of the phases before it.
    void add_reflection(int IP, int H, int K, int L, int M = 0, int IQ = 1) {
        int N = 0;
        for (int P = 1; P <= IP; ++P) N += IC(P);
        IREF(N + 1) = ICODHKL(H, K, L, M, IQ);
        IC(IP) = IC(IP) + 1;
    }
    // PARCOD with room for MAXSIZE variables, the screen captured.
    korvan_test::Outcome run(int32_t MAXSIZE = limits::MSZ) {
        return korvan_test::capture([&] {
            PARCOD({.CGLB = CGLB, .CPAR = CPAR, .CINT = CINT, .AGLB = AGLB, .APAR = APAR, .AINT = AINT,
                    .LGLB = LGLB, .LPAR = LPAR, .LINT = LINT, .IPAR = IPAR, .IREF = IREF, .IC = IC,
                    .IRS = limits::IRS, .LPHASE = limits::LPHASE, .NPHASE = NPHASE, .NPROF = NPROF,
                    .MSZ = MAXSIZE, .MAXS = MAXS, .LAUE = LAUE, .IMO = IMO, .RATIO = RATIO});
        });
    }
};

}  // namespace korvan::testing
