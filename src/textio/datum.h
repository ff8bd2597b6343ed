// The date and time texts of the listings and the CYCLE file.
#pragma once

#include "textio/text.h"

namespace korvan {

// DAT becomes dd-Mon-yy, TIM hh:mm:ss, from the clock.
void DATUM(Text<9>& DAT, Text<8>& TIM);

}  // namespace korvan
