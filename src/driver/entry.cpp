#include <cstdlib>
#include <exception>
#include <new>
#include <string>

#include "driver/korvan12.h"
#include "driver/threads.h"
#include "textio/layout.h"
#include "textio/screen.h"
#include "textio/stop.h"
#include "textio/units.h"

#ifndef KORVAN_MANUAL
#define KORVAN_MANUAL "share/doc/korvan/input.md"
#endif

namespace korvan {

namespace {

// After a stop (its message MESSAGE, when not printed yet): the files begun
// are removed, and a run that had begun its output files says that none of
// them took the place of an old one.
void abandon_run(const std::string& message = "") {
    const bool staged = STAGING_BEGUN();
    CLOSE_ALL_ABANDON();
    if (!message.empty()) WRITE_LINE(SCREEN, message);
    if (staged) WRITE_LINE(SCREEN, NO_FILE_CHANGED);
}

// Where the manual of the INPUT file stands.
void manual_location() {
    WRITE_FREE(SCREEN, {"The INPUT file is described in its manual, docs/input.md of the sources,"});
    WRITE_FREE(SCREEN, {std::string("installed as ") + KORVAN_MANUAL + "."});
}

// korvan --help, when no file of that name is there.
void usage() {
    WRITE_FREE(SCREEN, {"Usage: korvan filename"});
    WRITE_LINE(SCREEN, "");
    for (const char* line : {
             "Refines the powder pattern that the INPUT file FILENAME describes and",
             "rewrites that file with the refined values (the old one kept as NAME.bak).",
             "",
             "  korvan --help      this text",
             "  korvan --version   the version and where the manual stands",
             "",
             "Exit status: 0 the run went to its end, 1 it stopped (the message before",
             "says why), 2 it was started wrongly.",
             "",
         })
        WRITE_LINE(SCREEN, *line ? std::string(" ") + line : std::string());
    manual_location();
}

}  // namespace

int korvan_main(int argc, const char* const* argv) {
    try {
        // From its first line on, a signal that ends the program leaves its
        // listing whole.
        CATCH_SIGNALS();
        WRITE_FREE(SCREEN, {"This is KORVAN 1.2 (1996)"});
        if (argc != 2) {
            WRITE_FREE(SCREEN, {"Usage: korvan filename"});
            return ENTRY_STATUS;
        }
        std::string arg = argv[1];
        // The options, unless a file of that name is there to be read.
        if ((arg == "--help" || arg == "--version") && !FILE_EXISTS(arg)) {
            if (arg == "--help") usage();
            else manual_location();
            return RUN_OK;
        }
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
        if (threads_from_environment() == 0) {
            WRITE(SCREEN, "1X, A, I3, 3A",
                  {"korvan: KORVAN_THREADS must be a whole number from 1 to ", most_threads, ", not \"",
                   std::getenv("KORVAN_THREADS"), "\""});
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
