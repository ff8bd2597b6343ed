/*
 * Each stop writes its text to the screen, then throws the same text in a StopRun, closing no unit
 * itself.
 */
#include "textio/stop.h"

#include <string>

#include "textio/layout.h"
#include "textio/units.h"

namespace korvan {

void STOP() {
    const char* text = "Stop - Program terminated.";
    WRITE_LINE(SCREEN, text);
    throw StopRun{STOP_STATUS, text};
}

void STOP(std::string_view message) {
    WRITE_LINE(SCREEN, message);
    // The exception owns a copy, as unwinding may destroy the caller's text.
    throw StopRun{STOP_STATUS, std::string(message)};
}

void RUNTIME_ERROR(std::string_view operation, int unit, std::string_view cause) {
    // Empty when the unit is not open; the file part is then left out.
    std::string name = UNIT_NAME(unit);
    std::string text = "Run-time error: " + std::string(operation) + " on unit " + std::to_string(unit);
    if (!name.empty()) text += " (file " + name + ")";
    text += ": " + std::string(cause);
    WRITE_LINE(SCREEN, text);
    throw StopRun{STOP_STATUS, text};
}

}  // namespace korvan
