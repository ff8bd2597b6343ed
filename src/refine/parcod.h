// The coding of the refinable parameters: which of them are refined, the
// numbers of their variables and their multipliers, with the echo of the
// coding on the screen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "textio/farray.h"
#include "textio/text.h"

namespace korvan {

// Codes the global parameters (CGLB), the phase parameters (CPAR, 24 per
// phase: 1 to 23 and the intensity switch) and the reflection intensities
// (CINT) into variables 1 .. MAXS.  Each parameter receives its variable
// number (LGLB, LPAR, LINT; 0 when fixed) and its multiplier (AGLB, APAR,
// AINT); IPAR(K) = K for every variable in use.  The cell codes of CPAR are
// completed against the Laue class (MPRCHK).  A coding error prints its
// message and stops the run.
// The arguments of PARCOD, as named members.
struct parcod_data {
    V1<const Text<5>> CGLB;
    V2<Text<5>> CPAR;
    V1<const Text<5>> CINT;
    V1<float> AGLB;
    V2<float> APAR;
    V1<float> AINT;
    V1<int32_t> LGLB;
    V2<int32_t> LPAR;
    V1<int32_t> LINT;
    V1<int32_t> IPAR;
    V1<const int32_t> IREF;
    V1<const int32_t> IC;
    int32_t IRS;
    int32_t LPHASE;
    int32_t NPHASE;
    int32_t NPROF;
    int32_t MSZ;
    int32_t& MAXS;
    V1<const int32_t> LAUE;
    V1<const int32_t> IMO;
    V1<const float> RATIO;
};

void PARCOD(const parcod_data& ARGS);

// Checks the six cell codes CMET (a*, b*, c*, alpha*, beta*, gamma*) of one
// phase against its Laue class and ties the axes and angles that the class
// makes equal.  Prints a message for every error; returns their number.
int32_t MPRCHK(V1<Text<5>> CMET, int32_t LAUE);

// The fields of the PAR line that hold the codes of phase parameters J
// (1 to 19, or 20 the intensity switch) of phase IP, as a text: "field 5 of
// the PAR line of phase 1", "fields 1 and 2 of the PAR line" (IP 0).
std::string par_fields(std::vector<int32_t> J, int32_t IP);
// The field of the PAR line that holds the code of phase parameter J (the
// line leaves out parameters 4 to 7).
int32_t par_field(int32_t J);

// The line printed after a coding message: where the code stands and what
// to write there, "  (WHERE: ADVICE)".
void coding_field_note(std::string_view where, std::string_view advice);

// The value a coding prints for variable K with multiplier A: 10 K + A with
// the sign of A (0 for a fixed parameter).
float packed_code(int32_t K, float A);

}  // namespace korvan
