/*
 * Builds both texts from a single reading of the local clock, laying down a pattern first and
 * overwriting its fields, so that the separators stay in place.
 */
#include <ctime>

#include "textio/datum.h"
#include "textio/layout.h"

namespace korvan {

void DATUM(Text<9>& DAT, Text<8>& TIM) {
    static const char* const MONTH[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    DAT = "00-000-00";
    WRITE_TEXT(DAT, 1, 2, "I2.2", {static_cast<int32_t>(t.tm_mday)});
    DAT.set(4, 6, MONTH[t.tm_mon]);
    // tm_year counts from 1900: 107 gives 2007 and is written as 07.
    WRITE_TEXT(DAT, 8, 9, "I2.2", {static_cast<int32_t>((t.tm_year + 1900) % 100)});
    TIM = "00:00:00";
    WRITE_TEXT(TIM, 1, 2, "I2.2", {static_cast<int32_t>(t.tm_hour)});
    WRITE_TEXT(TIM, 4, 5, "I2.2", {static_cast<int32_t>(t.tm_min)});
    WRITE_TEXT(TIM, 7, 8, "I2.2", {static_cast<int32_t>(t.tm_sec)});
}

}  // namespace korvan
