/*
 * Forms an output file name by cutting FILE down to its bare stem and putting the run digits and
 * the extension behind it.
 */
#include "report/outfil.h"

#include <string>

#include "textio/layout.h"

namespace korvan {

void OUTFIL(Text<80>& NAME, const Text<80>& FILE, const Text<3>& FILSPE, int32_t& LAENGE, int32_t NR) {
    std::string_view F = FILE.trimmed();
    size_t cut = F.find_last_of("/]");
    std::string_view REST = cut == std::string_view::npos ? F : F.substr(cut + 1);
    size_t dot = REST.find_last_of('.');
    std::string_view STEM = dot == std::string_view::npos ? REST : REST.substr(0, dot);

    auto without_blanks = [](std::string_view s) {
        std::string b;
        for (char c : s)
            if (c != ' ') b += c;
        return b;
    };
    // With FILE "data/run 1.inp", NR = 12 and FILSPE "lst" the stem "run 1" becomes "run1", the
    // name "run112.lst" and LAENGE 10.
    std::string BASE = without_blanks(STEM);
    // A name that is all extension (".inp") keeps its whole last part.
    if (BASE.empty()) BASE = without_blanks(REST);

    std::string DIGITS;
    if (NR > 0) {
        int32_t W = 0;
        for (int32_t V = NR; V > 0; V /= 10) ++W;
        DIGITS = FMT_I(NR, W);
    }
    std::string EXT = "." + std::string(FILSPE.sv());
    // Only the base gives way: digits and extension are counted first.
    size_t room = 80 - EXT.size() - DIGITS.size();
    if (BASE.size() > room) BASE.resize(room);

    std::string N = BASE + DIGITS + EXT;
    NAME = N;
    LAENGE = static_cast<int32_t>(N.size());
}

}  // namespace korvan
