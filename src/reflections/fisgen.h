// Reflections of an ordinary (not modulated) phase: one representative of
// every class of reflections equivalent under the Laue class, walked over a
// fixed asymmetric region of index space, with the centring and space-group
// absences and the multiplicity of each class.
#pragma once

#include <cstdint>

#include "textio/farray.h"
#include "textio/text.h"

namespace korvan {

// Fills THETA (radians), IREF (reflection code, satellite index 0) and MULT
// for every reflection and wavelength component whose 2-theta lies in
// TMI..TMA (degrees); RAI is the largest 1/d to consider.  ISM (3, 3, 48),
// TRAN (3, 48), NSYM, ICENT: the operator set (NSYM = 0: no space-group
// absences).  NHKL: the number of entries; IRS: the room for them.  More
// entries than room stop the run.
void FISGEN(const Text<1>& INTAUS, int32_t LAUE, int32_t ICENT, V3<const int32_t> ISM,
            V2<const float> TRAN, int32_t NSYM, float TMI, float TMA, float RAI,
            V1<const float> CELLD, V1<const float> CELLR, V1<const float> RLAMDA, V1<int32_t> IREF,
            V1<int32_t> MULT, V1<float> THETA, int32_t& NHKL, int32_t IRS);

// Centring conditions IZ (5, 6).  IRWC = 2: set IZ up for the letter INTAUS
// and print the rule; NA becomes the letter's position in "FICBARHXP" (0 for
// P).  IRWC = 3: KO = 1 when (IH, IK, IL) is allowed, 0 when it is absent,
// tested in the index permutations of the crystal-class number ICR.
void EXTIN(int32_t ICR, int32_t IH, int32_t IK, int32_t IL, int32_t& KO, int32_t IRWC, int32_t& NA,
           V2<int32_t> IZ, const Text<1>& INTAUS);

// 1 when (H, K, L) is absent by the space-group operators, 0 otherwise.
int32_t LOESCH(int32_t H, int32_t K, int32_t L, int32_t ICENT, V3<const int32_t> ISM,
               V2<const float> TRAN, int32_t NSYM);

// Multiplicity of (H, K, L) in the Laue class, from the table of index
// patterns.
int32_t MULTI(int32_t H, int32_t K, int32_t L, int32_t LAUE);

// Crystal-class number of the Laue class (1 triclinic/monoclinic c, 2
// monoclinic b, 3 orthorhombic, 4 tetragonal, 5 rhombohedral axes, 6
// hexagonal axes, 7 cubic).
int32_t icr_laue(int32_t LAUE);

}  // namespace korvan
