// Reflections of an incommensurately modulated phase: main reflections and
// satellites h + m q up to the phase's maximum order, each class of
// Laue-equivalent scattering vectors once, with its multiplicity.
// (Satellites at h + m q of a one-dimensional modulation: P. M. de Wolff,
// "The pseudo-symmetry of modulated crystal structures", Acta Cryst. A30
// (1974) 777-785.)
#pragma once

#include <cstdint>

#include "textio/farray.h"
#include "textio/text.h"

namespace korvan {

// Fills IREF (code with the satellite order m), MULT, THETA (radians) and
// REF (3, .) (the vector h + m q) for every class whose 2-theta lies in
// TMI..TMA for a wavelength component, orders m = 0..IORD then -1..-IORD.
// Q (3): the wave vector.  More entries than the room IRS stop the run.
void HKLGEN(const Text<1>& INTAUS, int32_t LAUE, int32_t ICENT, V3<const int32_t> ISM,
            V2<const float> TRAN, int32_t NSYM, int32_t IORD, float TMI, float TMA, float RAI,
            V1<const float> CELLD, V1<const float> CELLR, V1<const float> RLAMDA, V1<const float> Q,
            V1<int32_t> IREF, V2<float> REF, V1<int32_t> MULT, V1<float> THETA, int32_t& NHKL,
            int32_t IRS);

// The NSYM rotations (3, 3, 48) of the Laue class: those of its
// representative space group followed by their negatives.
void SYMLAUE(int32_t LAUE, V3<int32_t> ISM, int32_t& NSYM);

// The distinct images HS (3, 48) of the vector H (3) under the NSYM
// rotations, MLT of them; HS(., 1) is H.
void MULTP(V3<const int32_t> ISM, int32_t NSYM, V1<const float> H, V2<float> HS, int32_t& MLT);

// 1 when (IH, IK, IL) is absent by the lattice centring INTAUS, else 0.
int32_t EXTIN2(int32_t IH, int32_t IK, int32_t IL, const Text<1>& INTAUS);

}  // namespace korvan
