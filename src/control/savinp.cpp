#include "control/savinp.h"

#include <string>

#include "control/getinp.h"
#include "textio/stop.h"
#include "textio/units.h"

namespace korvan {

SaveName save_name(std::string_view INPFILE) {
    const std::string name(INPFILE.substr(0, static_cast<size_t>(len_trim(INPFILE))));
    const size_t slash = name.rfind('/');
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = name.rfind('.');
    std::string save = (dot != std::string::npos && dot >= base) ? name.substr(0, dot) : name;
    save += ".bak";
    // The save file must never be the INPUT file itself.
    if (save == name) save = name + ".bak";
    return SaveName(save);
}

void SAVINP(int32_t KE, int32_t KA, const Text<80>& INPFILE, SaveName& SAVEFILE) {
    SAVEFILE = save_name(INPFILE.sv());
    if (!OPEN_READ(KE, INPFILE.trimmed())) STOP(" Cannot open input file");
    if (!OPEN_REPLACE(KA, SAVEFILE.trimmed())) {
        CLOSE(KE);
        STOP(" Cannot open save file");
    }
    // Each line whole (a longer line than the reader looks at is still the
    // user's), without its trailing blanks.
    std::string line;
    while (READ_LINE(KE, line)) WRITLINE(KA, line, static_cast<int32_t>(line.size()));
    CLOSE(KE);
    if (!CLOSE(KA)) STOP(" Cannot write save file");
}

}  // namespace korvan
