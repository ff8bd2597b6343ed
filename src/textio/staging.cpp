#include "textio/staging.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "textio/paths.h"
#include "textio/unfinished.h"
#include "textio/units.h"

namespace korvan {

namespace {

void release(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// A file written completely, waiting in its temporary file for the final
// step of the run.
struct Staged {
    std::string temp, target;
    std::string key;  // the real path of the target, to read it back
    int slot = -1;
    int held = -1;
};

struct Staging {
    bool on = false;
    std::vector<Staged> files;
};

Staging& staging() {
    static Staging s;
    return s;
}

// The signals that end a run and would cut the final step short.
sigset_t ending_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, sig);
    return set;
}

// The directory of PATH, for its fsync after the renames.
std::string dir_of(const std::string& path) {
    std::string dir, base;
    split_path(path, dir, base);
    return dir;
}

}  // namespace

std::string staged_temp(const std::string& name) {
    const Staging& st = staging();
    if (st.files.empty()) return "";
    const std::string key = real_path(name);
    for (const Staged& f : st.files)
        if (f.key == key) return f.temp;
    return "";
}

void drop_staged() {
    Staging& st = staging();
    for (Staged& f : st.files) {
        std::remove(f.temp.c_str());
        forget_unfinished(f.slot);
        release(f.held);
    }
    st.files.clear();
    st.on = false;
}

void stage_file(std::string temp, std::string target, int slot, int held) {
    std::string key = real_path(target);
    staging().files.push_back({std::move(temp), std::move(target), std::move(key), slot, held});
}

std::string replace_target(std::string_view name_in) {
    const std::string name(name_in);
    struct stat st{}, lst{};
    const bool existed = ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (existed || (::lstat(name.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode))) return real_path(name);
    return name;
}

namespace {

// The tag between a target's name and the process number.
std::string_view tag_of(Trace kind) {
    switch (kind) {
        case Trace::TEMP: return ".tmp";
        case Trace::OLD: return ".old";
        case Trace::NONE: return ".new";
    }
    return "";
}

}  // namespace

std::string trace_name(std::string_view target, Trace kind, long pid) {
    std::string n(target);
    n += tag_of(kind);
    n += std::to_string(pid);
    return n;
}

std::string temp_name(std::string_view target, long pid) { return trace_name(target, Trace::TEMP, pid); }
std::string old_name(std::string_view target, long pid) { return trace_name(target, Trace::OLD, pid); }
std::string none_name(std::string_view target, long pid) { return trace_name(target, Trace::NONE, pid); }

std::vector<TraceFile> traces_of(const std::string& dir, const std::string& base, Trace kind) {
    std::vector<TraceFile> found;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return found;
    const std::string prefix = base + std::string(tag_of(kind));
    while (const dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n.size() <= prefix.size() || n.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string digits = n.substr(prefix.size());
        if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
        found.push_back({n, std::strtol(digits.c_str(), nullptr, 10)});
    }
    ::closedir(d);
    return found;
}

void BEGIN_STAGING() {
    drop_staged();
    staging().on = true;
}

bool STAGING() { return staging().on; }

bool STAGING_BEGUN() {
    if (!staging().on) return false;
    return !staging().files.empty() || replacement_open();
}


void sync_folders_of(const std::vector<std::string>& paths) {
    std::vector<std::string> dirs;
    for (const std::string& p : paths) {
        const std::string d = dir_of(p);
        bool seen = false;
        for (const std::string& x : dirs) seen = seen || x == d;
        if (!seen) dirs.push_back(d);
    }
    for (const std::string& d : dirs) {
        const int fd = ::open(d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    }
}

namespace {

// What the final step leaves for the next run while it goes on: a second
// name for each old file (so that it can be put back) or, for a file that
// was not there, an empty mark.
struct SecondName {
    std::string name;
    bool had_old = false;
    bool made = false;
};

}  // namespace

StagedCommit COMMIT_STAGED() {
    Staging& st = staging();
    StagedCommit result;
    std::vector<std::string>& done = result.changed;
    bool ok = true;
    // Every file is still there, complete, before the first takes its place.
    for (const Staged& f : st.files) {
        struct stat s{};
        if (::lstat(f.temp.c_str(), &s) != 0 || !S_ISREG(s.st_mode)) ok = false;
    }
    if (!ok) {
        drop_staged();
        result.all_placed = false;
        return result;
    }
    const long pid = static_cast<long>(::getpid());
    std::vector<std::string> keys;
    for (const Staged& f : st.files) keys.push_back(f.key);
    // From here to the end a signal that ends the run waits: the step
    // leaves nothing half done behind it.
    const sigset_t block = ending_signals();
    sigset_t old;
    ::sigprocmask(SIG_BLOCK, &block, &old);
    // The old files keep a second name until the new ones are in place and
    // on the disk: a run killed (or a machine stopped) among the renames
    // leaves them for the next run, which puts them back.  It also keeps
    // the renames quick, as none of them has to free an old file.
    std::vector<SecondName> traces(st.files.size());
    for (size_t i = 0; i < st.files.size(); ++i) {
        const Staged& f = st.files[i];
        struct stat s{};
        SecondName& t = traces[i];
        t.had_old = ::lstat(f.target.c_str(), &s) == 0;
        if (t.had_old) {
            t.name = old_name(f.target, pid);
            t.made = ::link(f.target.c_str(), t.name.c_str()) == 0;
        } else {
            t.name = none_name(f.target, pid);
            const int fd = ::open(t.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            t.made = fd >= 0;
            if (fd >= 0) ::close(fd);
        }
    }
    sync_folders_of(keys);
    // The renames follow one another with nothing between them.
    size_t renamed = 0;
    for (; renamed < st.files.size(); ++renamed) {
        const Staged& f = st.files[renamed];
        if (std::rename(f.temp.c_str(), f.target.c_str()) != 0) break;
    }
    result.all_placed = renamed == st.files.size();
    if (!result.all_placed) {
        // A rename that failed (the folder made read-only in that moment,
        // a failing disk): the files put in place go back where that can be.
        for (size_t i = 0; i < renamed; ++i) {
            const Staged& f = st.files[i];
            const SecondName& t = traces[i];
            if (!t.made) {
                done.push_back(f.target);
            } else if (t.had_old) {
                if (std::rename(t.name.c_str(), f.target.c_str()) != 0) done.push_back(f.target);
            } else if (::unlink(f.target.c_str()) != 0) {
                done.push_back(f.target);
            }
        }
        for (size_t i = renamed; i < st.files.size(); ++i) std::remove(st.files[i].temp.c_str());
    } else {
        for (const Staged& f : st.files) done.push_back(f.target);
    }
    for (Staged& f : st.files) {
        forget_unfinished(f.slot);
        f.slot = -1;
    }
    // The new names on the disk, then the old files go.
    sync_folders_of(keys);
    for (const SecondName& t : traces)
        if (t.made) ::unlink(t.name.c_str());
    for (Staged& f : st.files) release(f.held);
    st.files.clear();
    st.on = false;
    if (!done.empty()) note_files_placed();
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
    return result;
}

}  // namespace korvan
