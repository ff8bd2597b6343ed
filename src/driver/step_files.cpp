// The files of a run, checked before the first one is written.
#include "driver/step_files.h"

#include <string>
#include <vector>

#include "control/savinp.h"
#include "report/outfil.h"
#include "textio/filecare.h"
#include "textio/paths.h"
#include "textio/stop.h"
#include "textio/units.h"

namespace korvan {

namespace {

struct RunFile {
    std::string role;    // "hkl file", "intensity file of phase 2", ...
    std::string name;    // as given
    std::string same;    // the same key on an input and an output: the file is read and rewritten
    std::string cannot;  // an output's cannot-open message
};

std::string phase_role(int32_t IP) { return "intensity file of phase " + std::to_string(IP); }

std::string output_name(const Text<80>& INPFILE, const char* ext, RunData& R) {
    Text<80> NAME;
    OUTFIL(NAME, INPFILE, ext, R.LAENGE, R.NR);
    return NAME.str();
}

// The files the run reads, when they exist (a missing one stops the run
// where it is opened).
std::vector<RunFile> inputs(const RunData& R, const Text<80>& INPFILE) {
    std::vector<RunFile> in;
    in.push_back({"INPUT file", INPFILE.str(), "inp", ""});
    in.push_back({"data file", R.DATFILE.str(), "", ""});
    if (R.IBAC == 1) in.push_back({"background data file", R.BACFILE.str(), "", ""});
    if (R.IEICH == 1) in.push_back({"scale file", R.EICHFILE.str(), "", ""});
    for (int32_t IP = 1; IP <= R.NPHASE && IP <= R.CAP.LPHASE; ++IP)
        in.push_back({phase_role(IP), R.INTFILE(IP).str(), "int" + std::to_string(IP), ""});
    std::vector<RunFile> there;
    for (auto& f : in)
        if (!f.name.empty() && FILE_EXISTS(f.name)) there.push_back(f);
    return there;
}

// The files the run writes, in the order it writes them.
std::vector<RunFile> outputs(RunData& R, const Text<80>& INPFILE) {
    std::vector<RunFile> out;
    out.push_back({"CYCLE file", output_name(INPFILE, "cyc", R), "", "Cannot open CYCLE file"});
    for (int32_t IP = 1; IP <= R.NPHASE && IP <= R.CAP.LPHASE; ++IP)
        out.push_back({phase_role(IP), R.INTFILE(IP).str(), "int" + std::to_string(IP),
                       "Error: Cannot open intensity file."});
    out.push_back({"plot file", output_name(INPFILE, "plt", R), "", " Cannot open plotfile"});
    out.push_back({"hkl file", output_name(INPFILE, "hkl", R), "", " Cannot open hkl file"});
    out.push_back({"save file", save_name(INPFILE.sv()).str(), "", " Cannot open save file"});
    out.push_back({"updated INPUT file", INPFILE.str(), "inp", " Cannot open OUPUT file"});
    return out;
}

[[noreturn]] void clash(const RunFile& later, const RunFile& earlier) {
    std::string m = " The " + later.role + " would overwrite the " + earlier.role + ": " + later.name;
    if (later.name != earlier.name) m += " (the same file as " + earlier.name + ")";
    STOP(m);
}

}  // namespace

void step_files(RunData& R, const Text<80>& INPFILE) {
    const std::vector<RunFile> in = inputs(R, INPFILE);
    const std::vector<RunFile> out = outputs(R, INPFILE);

    // Only plain files are read: a device could give data without end, a
    // pipe could never answer.
    for (const RunFile& i : in)
        if (!IS_REGULAR(i.name)) STOP(" The " + i.role + " is not a regular file: " + i.name);

    // What a run of the same outputs left when it was killed: the old files
    // of one killed while it put its files in place go back, before any of
    // them is read, and the files it had begun go.
    std::vector<std::string> names;
    for (const RunFile& o : out) names.push_back(o.name);
    for (long pid : restore_interrupted(INPFILE.trimmed(), names)) {
        WRITE_LINE(SCREEN, "  The run of process " + std::to_string(pid) +
                               " was stopped while it put its files in place; they are as they were before it.");
    }
    for (const RunFile& o : out)
        if (!o.name.empty()) remove_leftovers(o.name);

    for (const RunFile& o : out) {
        if (o.name.empty()) continue;
        for (const RunFile& i : in) {
            if (!o.same.empty() && o.same == i.same) continue;
            if (same_file(o.name, i.name)) clash(o, i);
        }
    }
    for (size_t b = 0; b < out.size(); ++b) {
        for (size_t a = 0; a < b; ++a) {
            if (out[a].name.empty() || out[b].name.empty()) continue;
            if (same_file(out[a].name, out[b].name)) clash(out[b], out[a]);
        }
    }

    for (const RunFile& o : out) {
        if (o.name.empty() || may_replace(o.name)) continue;
        WRITE_LINE(SCREEN, "  The " + o.role + " may not be written: " + o.name);
        STOP(o.cannot);
    }
}

}  // namespace korvan
