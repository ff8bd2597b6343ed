// Helpers shared by every test program: scratch folders that are removed
// when the program ends, reading and writing whole files, splitting a text
// into lines, running a routine with the screen captured (and a stop caught),
// and running a program (the built korvan, a companion program) in a folder.
//
// Each test program gets KORVAN_TEST_DIR (its source folder, where its
// fixtures are) and KORVAN_BIN (the korvan program) from the build.
#pragma once

#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "textio/stop.h"
#include "textio/units.h"

namespace korvan_test {

namespace fs = std::filesystem;

// The scratch folders of this test program, removed when it ends.
struct ScratchDirs {
    std::vector<fs::path> dirs;
    ~ScratchDirs() {
        std::error_code ec;
        for (const auto& d : dirs) fs::remove_all(d, ec);
    }
};

// A fresh empty folder for one test, under the temporary folder; its name
// holds NAME and the process id, so test programs running at the same time
// do not meet.
inline fs::path scratch_dir(const std::string& name) {
    static ScratchDirs made;
    fs::path d = fs::temp_directory_path() / ("korvan_" + name + "_" + std::to_string(::getpid()));
    std::error_code ec;
    fs::remove_all(d, ec);
    fs::create_directories(d);
    made.dirs.push_back(d);
    return d;
}

// The whole file, byte for byte ("" when it cannot be read).
inline std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void write_file(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// Writes TEXT into a file NAME of a scratch folder of its own; returns its path.
inline std::string file_with(const std::string& name, const std::string& text) {
    fs::path p = scratch_dir("file_" + name) / name;
    write_file(p, text);
    return p.string();
}

// A fixture file of the test folder.
inline std::string fixture(const std::string& name) { return std::string(KORVAN_TEST_DIR) + "/fixtures/" + name; }

// The lines of a text, without their line ends; a last line without a line
// end counts, an empty text has no lines.
inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> v;
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) v.push_back(l);
    return v;
}

// What a call printed on the screen, and whether (and how) it stopped the run.
struct Outcome {
    bool stopped = false;
    int status = 0;       // the stop's exit status
    std::string message;  // the stop's text
    std::string screen;   // all that was printed
    std::vector<std::string> lines;  // the same as lines
};

// Runs F with the screen captured; a stop is caught.  Every unit is closed
// afterwards (files being replaced are abandoned), so a stopped reader
// leaves nothing open for the next test.
inline Outcome capture(const std::function<void()>& F) {
    Outcome o;
    {
        korvan::ScreenCapture cap;
        try {
            F();
        } catch (const korvan::StopRun& s) {
            o.stopped = true;
            o.status = s.status;
            o.message = s.message;
        }
        korvan::CLOSE_ALL_ABANDON();
        o.screen = cap.text();
    }
    o.lines = lines_of(o.screen);
    return o;
}

// The id of a process that has ended (a child that exits at once): as a
// run killed with SIGKILL, it holds nothing any more.  The system may give
// the id to another process later, which only makes a test keep a file.
inline pid_t ended_process() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

// The korvan program run in a folder.
struct RunResult {
    int status = -1;  // exit status, -1 when it did not exit normally
    std::string out;  // what it printed (standard output and error)
};

inline std::string shell_quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    return q + "'";
}

// Runs a shell command line and collects what it prints on standard output
// (redirections are the caller's, in CMD); status -1 when it could not be
// started or did not exit normally.
inline RunResult run_command(const std::string& cmd) {
    RunResult r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// Runs PROGRAM with ARGS in DIR.  Standard input is read from the file
// INPUT (empty by default); standard error goes with standard output, or
// into the file ERRORS when one is named.
inline RunResult run_program(const fs::path& dir, const std::string& program, const std::vector<std::string>& args,
                             const std::string& input = "/dev/null", const std::string& errors = "") {
    std::string cmd = "cd " + shell_quote(dir.string()) + " && " + shell_quote(program);
    for (const auto& a : args) cmd += " " + shell_quote(a);
    cmd += " <" + shell_quote(input);
    cmd += errors.empty() ? std::string(" 2>&1") : " 2>" + shell_quote(errors);
    return run_command(cmd);
}

// Runs korvan with the given arguments in DIR; standard input is empty.
inline RunResult run_korvan(const fs::path& dir, const std::vector<std::string>& args) {
    return run_program(dir, KORVAN_BIN, args);
}

// The names that files were renamed to inside a folder, in the order of
// the renames, from the moment the watch was made (any process's renames).
class RenameWatch {
public:
    explicit RenameWatch(const fs::path& dir) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0) ::inotify_add_watch(fd_, dir.c_str(), IN_MOVED_TO);
    }
    ~RenameWatch() {
        if (fd_ >= 0) ::close(fd_);
    }
    RenameWatch(const RenameWatch&) = delete;
    RenameWatch& operator=(const RenameWatch&) = delete;
    bool ok() const { return fd_ >= 0; }
    // The renames seen since the last call.
    std::vector<std::string> renamed_to() {
        std::vector<std::string> names;
        alignas(struct inotify_event) char buf[8192];
        for (;;) {
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const struct inotify_event*>(buf + at);
                if ((e->mask & IN_MOVED_TO) && e->len > 0) names.emplace_back(e->name);
                at += static_cast<ssize_t>(sizeof(struct inotify_event) + e->len);
            }
        }
        return names;
    }

private:
    int fd_;
};

}  // namespace korvan_test
