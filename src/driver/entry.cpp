#include <exception>
#include <new>
#include <string>

#include "driver/korvan12.h"
#include "textio/layout.h"
#include "textio/stop.h"
#include "textio/units.h"

namespace korvan {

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
        CLOSE_ALL_ABANDON();
        return s.status;
    } catch (const std::bad_alloc&) {
        CLOSE_ALL_ABANDON();
        WRITE_LINE(SCREEN, " korvan: out of memory");
        return STOP_STATUS;
    } catch (const std::exception& e) {
        CLOSE_ALL_ABANDON();
        WRITE_LINE(SCREEN, std::string(" korvan: ") + e.what());
        return STOP_STATUS;
    } catch (...) {
        CLOSE_ALL_ABANDON();
        WRITE_LINE(SCREEN, " korvan: the run failed");
        return STOP_STATUS;
    }
}

}  // namespace korvan
