/*
 * Composes listing lines in the shared buffer R.LINE, overwriting its previous content.
 */
#include "driver/nameline.h"

#include "control/getinp.h"
#include "textio/layout.h"
#include "textio/units.h"

namespace korvan {

void name_line(RunData& R, std::string_view text, std::string_view name) {
    R.LINE = text;
    // Positions count from 1: after the 18 characters of writing_on's text, the name starts at 19.
    R.LINE.set(static_cast<int>(text.size()) + 1, 132, name);
    WRITLINE(SCREEN, R.LINE.sv(), 132);
}

void writing_on(RunData& R, std::string_view name) {
    WRITE_FREE(SCREEN);
    name_line(R, "  Writing on file ", name);
}

}  // namespace korvan
