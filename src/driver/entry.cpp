#include <exception>
#include <new>
#include <string>

#include "driver/korvan12.h"
#include "textio/layout.h"
#include "textio/stop.h"
#include "textio/units.h"

namespace korvan {

namespace {

// After a stop (its message MESSAGE, when not printed yet): the files begun
// are removed, and a run that had begun its output files says that none of
// them took the place of an old one.
void abandon_run(const std::string& message = "") {
    const bool staged = STAGING();
    CLOSE_ALL_ABANDON();
    if (!message.empty()) WRITE_LINE(SCREEN, message);
    if (staged) WRITE_LINE(SCREEN, "  No file was changed: the files of the run are as they were before it.");
}

}  // namespace

int korvan_main(int argc, const char* const* argv) {
    try {
        WRITE_FREE(SCREEN, {"This is KORVAN 1.2 (1996)"});
        if (argc != 2) {
            WRITE_FREE(SCREEN, {"Usage: korvan filename"});
            return ENTRY_STATUS;
        }
        std::string arg = argv[1];
        // A longer name would have to be cut, and a cut name could name
        // another file.
        if (arg.size() > 80) {
            WRITE(SCREEN, "1X, 2A", {"korvan: input file name longer than 80 characters: ", arg});
            return ENTRY_STATUS;
        }
        // The name is held blank-padded, so trailing blanks would be lost and
        // the run would read and rewrite the file named without them.
        if (!arg.empty() && arg.back() == ' ') {
            WRITE(SCREEN, "1X, 3A", {"korvan: input file name ends in a blank: \"", arg, "\""});
            return ENTRY_STATUS;
        }
        Text<80> INPFILE(arg);
        if (!FILE_EXISTS(arg)) {
            WRITE(SCREEN, "1X, 2A", {"korvan: cannot open input file ", arg});
            return ENTRY_STATUS;
        }
        KORVAN12(INPFILE);
        CLOSE_ALL_ABANDON();
        return RUN_OK;
    } catch (const StopRun& s) {
        abandon_run();
        return s.status;
    } catch (const std::bad_alloc&) {
        abandon_run(" korvan: out of memory");
        return STOP_STATUS;
    } catch (const std::exception& e) {
        abandon_run(std::string(" korvan: ") + e.what());
        return STOP_STATUS;
    } catch (...) {
        abandon_run(" korvan: the run failed");
        return STOP_STATUS;
    }
}

}  // namespace korvan
