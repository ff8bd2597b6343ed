// Splitting a space-group symbol at its commas.
#include <cstddef>

#include "crystal/symint.h"
#include "textio/layout.h"
#include "textio/stop.h"
#include "textio/units.h"

namespace korvan {

void SYMMK(std::string_view STRING, Text<1>& CZENT, Text<4>& C1C, Text<4>& C2C, Text<4>& C3C,
           Text<1>& CUR) {
    // The symbol without blanks.
    Text<60> STRANG;
    int32_t N = 0;
    for (size_t I = 0; I < STRING.size() && I < 60; ++I) {
        if (STRING[I] != ' ') STRANG.at(++N) = STRING[I];
    }
    // Positions of the commas; 0 and N+1 bound the first and last field.
    Array<int32_t, 22> KOMMA;
    int32_t NK = 0;
    for (int32_t I = 1; I <= N; ++I) {
        if (STRANG.at(I) != ',') continue;
        if (NK == 20) {
            WRITE_FREE(SCREEN, {" Too many commas in space group symbol"});
            STOP();
        }
        KOMMA(++NK) = I;
    }
    // Field IF (0 = before the first comma): the text between comma IF and
    // comma IF+1, or up to the end after the last comma.
    auto field = [&](int32_t IF) -> std::string_view {
        if (IF > NK) return "";
        int32_t IA = IF == 0 ? 1 : KOMMA(IF) + 1;
        int32_t IE = IF == NK ? N : KOMMA(IF + 1) - 1;
        if (IE < IA) return "";
        return STRANG.sub(IA, IE);
    };

    std::string_view F = field(0);
    CZENT = F.substr(0, 1);
    C1C = field(1).substr(0, 4);
    F = field(2);
    if (!F.empty()) C2C = F.substr(0, 4);
    F = field(3);
    if (NK == 3) {
        C3C = F.substr(0, 4);
    } else if (NK > 3 && !F.empty()) {
        C3C = F.substr(0, 4);
    }
    CUR = NK >= 4 ? field(4).substr(0, 1) : std::string_view("");
}

}  // namespace korvan
