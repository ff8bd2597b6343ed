#include <memory>

#include "control/liminp.h"
#include "driver/capacity.h"
#include "driver/korvan12.h"
#include "driver/rundata.h"
#include "driver/step_files.h"
#include "driver/steps.h"
#include "textio/filecare.h"
#include "textio/layout.h"
#include "textio/units.h"

namespace korvan {

namespace {

void banner() {
    const char* box = "|                                                           |";
    WRITE(SCREEN, "13(/, 2X, A)",
          {"+-----------------------------------------------------------+", box,
           "|                        K O R V A N                        |", box,
           "|                   V e r s i o n   1 . 2                   |", box,
           "|                  Last updated 18 Aug 1997                 |", box,
           "|      Whole-pattern powder diffraction fitting without     |",
           "|   a structure model: cells, Laue classes, satellites and  |",
           "|           free reflection intensities, refined.           |", box,
           "+-----------------------------------------------------------+"});
}

// The capacities in force: the classic table, or with a LIM line the
// capacities it raised in wider fields (the cycle table holds every cycle
// asked for; its line gives the rows of one cycle).
void print_limits(const Capacities& CAP) {
    WRITE(SCREEN, CAP.raised ? "8(/, 2X, A, I7)" : "8(/, 2X, A, I5)",
          {"Maximum number of phases                : ", CAP.LPHASE,
           "Maximum number of reflections           : ", CAP.IRS,
           "Maximum number of measured data         : ", CAP.IDZ,
           "Maximum number background data          : ", limits::IBZ,
           "Maximum number of excluded regions      : ", limits::IEZ,
           "Maximum number of parameters            : ", CAP.MSZ,
           "Maximum order of the satellites         : ", limits::NORD,
           "Max. number of parameters in CYCLE file : ", CAP.MAPA});
    if (CAP.raised)
        WRITE(SCREEN, "2X, A", {"(capacities of this run from the LIM line; CYCLE file: rows of every cycle)"});
}

}  // namespace

void KORVAN12(const Text<80>& INPFILE) {
    // One run at a time on an INPUT file, which must be a regular file; a
    // write past the file size limit fails as a write.
    CATCH_SIGNALS();
    const InputLock lock(INPFILE.trimmed());

    // 1-2: banner, date and time, the capacities of the run, limits.
    banner();
    Text<9> DATE;
    Text<8> TIME;
    DATUM(DATE, TIME);
    WRITE(SCREEN, "/, 2X, A, 4X, A", {DATE, TIME});
    Capacities CAP;
    lim_input(2, INPFILE, CAP);

    // All run-wide arrays, zero and blank, for the whole run.
    auto owned = make_run_data(CAP);
    RunData& R = *owned;
    R.IMOGES = 0;
    R.DATE = DATE;
    R.TIME = TIME;
    print_limits(R.CAP);

    step_input(R, INPFILE);   // 3
    step_files(R, INPFILE);   // no output may replace an input or another output
    step_data(R);             // 4-6
    step_phases(R);           // 7
    step_index(R);            // 8-10
    step_coding(R);           // 11-13
    step_refine(R);           // 14
    step_listing(R);          // 15
    // The output files and the updated INPUT file wait, complete, beside
    // the old ones until all are written; then all take their places.
    BEGIN_STAGING();
    step_output(R, INPFILE);  // 16-20
    step_save(R, INPFILE);    // 21
    step_commit();

    // 22: date and time.
    DATUM(R.DATE, R.TIME);
    WRITE(SCREEN, "/, 2X, A, 4X, A, /", {R.DATE, R.TIME});
}

}  // namespace korvan
