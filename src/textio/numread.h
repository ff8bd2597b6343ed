// Numbers read from text.
#pragma once

#include <cstdint>
#include <string_view>

namespace korvan {

// A fixed-column field of a layout (Iw): blanks ignored, all blank is 0.
bool read_int_field(std::string_view field, int32_t& v);
// A fixed-column real field (Fw.d, Ew.d, Gw.d): blanks ignored, all blank is
// 0; without a decimal point the last D digits are decimals; an exponent
// may follow with E, D or a sign alone.
bool read_real_field(std::string_view field, int d, float& v);
// A free-format token.
bool read_int_token(std::string_view tok, int32_t& v);
bool read_real_token(std::string_view tok, float& v);

}  // namespace korvan
