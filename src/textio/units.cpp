#include "textio/units.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "textio/paths.h"

namespace korvan {

namespace {

struct Unit {
    std::ifstream in;
    std::ofstream out;
    std::string name;
    std::string temp;            // the file being written, for OPEN_REPLACE
    std::string target;          // the file it replaces (a link followed)
    int slot = -1;               // its place among the unfinished files
    int held = -1;               // a descriptor of the temporary file, locked while it is the run's
    std::vector<std::streampos> starts;  // where each line read began
    int32_t written = 0;                 // lines written
};

std::map<int32_t, std::unique_ptr<Unit>>& table() {
    static std::map<int32_t, std::unique_ptr<Unit>> t;
    return t;
}

std::ostream*& screen() {
    static std::ostream* s = &std::cout;
    return s;
}

Unit* find(int32_t unit) {
    auto& t = table();
    auto it = t.find(unit);
    return it == t.end() ? nullptr : it->second.get();
}

void drop(int32_t unit) { table().erase(unit); }

// The files being written to replace others, kept where a signal handler
// may reach them: a run ended by a signal (interrupted, terminated, or
// past the file size limit) removes them, and the old files stay as they
// were with nothing left beside them.
constexpr int UNFINISHED = 32;
constexpr size_t PATH_CHARS = 4096;
char unfinished[UNFINISHED][PATH_CHARS];
volatile sig_atomic_t unfinished_used[UNFINISHED];

void on_signal(int sig) {
    for (int i = 0; i < UNFINISHED; ++i)
        if (unfinished_used[i]) ::unlink(unfinished[i]);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

void catch_signals() {
    static bool done = false;
    if (done) return;
    done = true;
    // A write past the file size limit fails as a write (the run stops
    // with that file's message) instead of ending the process.
    ::signal(SIGXFSZ, SIG_IGN);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        struct sigaction old{};
        // A signal the caller ignores stays ignored.
        if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        struct sigaction sa{};
        sa.sa_handler = on_signal;
        sigemptyset(&sa.sa_mask);
        ::sigaction(sig, &sa, nullptr);
    }
}

// The slot of an unfinished file, or -1 (a name too long to keep is only
// not removed after a signal).
int note_unfinished(const std::string& path) {
    catch_signals();
    if (path.size() >= PATH_CHARS) return -1;
    for (int i = 0; i < UNFINISHED; ++i) {
        if (unfinished_used[i]) continue;
        std::memcpy(unfinished[i], path.c_str(), path.size() + 1);
        unfinished_used[i] = 1;
        return i;
    }
    return -1;
}

void forget_unfinished(int slot) {
    if (slot >= 0) unfinished_used[slot] = 0;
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

void release(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// The staged temporary file that holds the new contents of NAME, or "".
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

void CATCH_SIGNALS() { catch_signals(); }

std::string replace_target(std::string_view name_in) {
    const std::string name(name_in);
    struct stat st{}, lst{};
    const bool existed = ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (existed || (::lstat(name.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode))) return real_path(name);
    return name;
}

std::string temp_name(std::string_view target, long pid) {
    return std::string(target) + ".tmp" + std::to_string(pid);
}

void BEGIN_STAGING() {
    drop_staged();
    staging().on = true;
}

bool STAGING() { return staging().on; }

bool STAGING_BEGUN() {
    if (!staging().on) return false;
    if (!staging().files.empty()) return true;
    for (const auto& [n, u] : table())
        if (!u->temp.empty() && u->out.is_open()) return true;
    return false;
}

std::string old_name(std::string_view target, long pid) {
    return std::string(target) + ".old" + std::to_string(pid);
}

std::string none_name(std::string_view target, long pid) {
    return std::string(target) + ".new" + std::to_string(pid);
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
struct Trace {
    std::string name;
    bool had_old = false;
    bool made = false;
};

}  // namespace

std::vector<std::string> COMMIT_STAGED(bool& ok) {
    Staging& st = staging();
    std::vector<std::string> done;
    ok = true;
    // Every file is still there, complete, before the first takes its place.
    for (const Staged& f : st.files) {
        struct stat s{};
        if (::lstat(f.temp.c_str(), &s) != 0 || !S_ISREG(s.st_mode)) ok = false;
    }
    if (!ok) {
        drop_staged();
        return done;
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
    std::vector<Trace> traces(st.files.size());
    for (size_t i = 0; i < st.files.size(); ++i) {
        const Staged& f = st.files[i];
        struct stat s{};
        Trace& t = traces[i];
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
    ok = renamed == st.files.size();
    if (!ok) {
        // A rename that failed (the folder made read-only in that moment,
        // a failing disk): the files put in place go back where that can be.
        for (size_t i = 0; i < renamed; ++i) {
            const Staged& f = st.files[i];
            const Trace& t = traces[i];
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
    for (const Trace& t : traces)
        if (t.made) ::unlink(t.name.c_str());
    for (Staged& f : st.files) release(f.held);
    st.files.clear();
    st.on = false;
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
    return done;
}

bool IS_REGULAR(std::string_view name) {
    struct stat st{};
    std::string n(name);
    return !n.empty() && ::stat(n.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FILE_EXISTS(std::string_view name) {
    struct stat st{};
    std::string n(name);
    return !n.empty() && ::stat(n.c_str(), &st) == 0;
}

bool OPEN_READ(int32_t unit, std::string_view name) {
    CLOSE(unit);
    auto u = std::make_unique<Unit>();
    u->name = std::string(name);
    // A file this run has written and not yet put in place reads as written.
    std::string path = staged_temp(u->name);
    if (path.empty()) path = u->name;
    // Only a plain file is read: a device or a pipe could give no end or
    // never answer.
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    u->in.open(path, std::ios::in | std::ios::binary);
    if (!u->in) return false;
    table()[unit] = std::move(u);
    return true;
}

bool OPEN_WRITE(int32_t unit, std::string_view name) {
    CLOSE(unit);
    auto u = std::make_unique<Unit>();
    u->name = std::string(name);
    u->out.open(u->name, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!u->out) return false;
    table()[unit] = std::move(u);
    return true;
}

bool OPEN_REPLACE(int32_t unit, std::string_view name) {
    CLOSE(unit);
    auto u = std::make_unique<Unit>();
    u->name = std::string(name);
    // A read-only file stays as it is, and only a plain file is replaced
    // (never a directory or a device).
    if (!may_replace(u->name)) return false;
    // The file is replaced where it really is: a symbolic link stays a link
    // to the new file (also one whose file is not there yet), and an
    // existing file keeps its permissions.
    struct stat st{};
    const bool existed = ::stat(u->name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    u->target = replace_target(u->name);
    u->temp = temp_name(u->target, static_cast<long>(::getpid()));
    // Noted before it is made, so that a signal never finds it unnoted.
    u->slot = note_unfinished(u->temp);
    u->out.open(u->temp, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!u->out) {
        forget_unfinished(u->slot);
        return false;
    }
    if (existed) ::chmod(u->temp.c_str(), st.st_mode & 07777);
    // Locked while it is this run's, so that another run never takes it
    // for one a killed run left.
    u->held = ::open(u->temp.c_str(), O_RDONLY | O_CLOEXEC);
    if (u->held >= 0) ::flock(u->held, LOCK_EX | LOCK_NB);
    table()[unit] = std::move(u);
    return true;
}

bool CLOSE(int32_t unit) {
    Unit* u = find(unit);
    if (!u) return true;
    bool ok = true;
    if (u->out.is_open()) {
        u->out.flush();
        ok = static_cast<bool>(u->out);
        const std::streamoff written = ok ? static_cast<std::streamoff>(u->out.tellp()) : -1;
        u->out.close();
        ok = ok && !u->out.fail();
        if (!u->temp.empty()) {
            // The new file is on the disk before it takes the old one's
            // place, so that not even a crash of the machine leaves a cut
            // file; and it holds all that was written.
            if (ok) {
                const int fd = u->held >= 0 ? u->held : ::open(u->temp.c_str(), O_RDONLY | O_CLOEXEC);
                struct stat st{};
                if (fd < 0 || ::fsync(fd) != 0 || ::fstat(fd, &st) != 0 || st.st_size != written) ok = false;
                if (fd >= 0 && fd != u->held) ::close(fd);
            }
            if (ok && staging().on) {
                // It waits, complete, for the final step of the run.
                staging().files.push_back({u->temp, u->target, real_path(u->target), u->slot, u->held});
                u->slot = -1;
                u->held = -1;
            } else {
                if (ok && std::rename(u->temp.c_str(), u->target.c_str()) != 0) ok = false;
                if (!ok) std::remove(u->temp.c_str());
                forget_unfinished(u->slot);
                release(u->held);
            }
        }
    }
    drop(unit);
    return ok;
}

namespace {

void abandon(Unit& u) {
    if (u.out.is_open()) {
        u.out.close();
        if (!u.temp.empty()) std::remove(u.temp.c_str());
    }
    forget_unfinished(u.slot);
    u.slot = -1;
    release(u.held);
}

}  // namespace

void ABANDON(int32_t unit) {
    Unit* u = find(unit);
    if (!u) return;
    abandon(*u);
    drop(unit);
}

void CLOSE_ALL_ABANDON() {
    for (auto& [n, u] : table()) abandon(*u);
    table().clear();
    drop_staged();
    screen()->flush();
}

bool IS_OPEN(int32_t unit) { return find(unit) != nullptr; }

std::string UNIT_NAME(int32_t unit) {
    Unit* u = find(unit);
    return u ? u->name : std::string();
}

bool READ_LINE(int32_t unit, std::string& line) {
    line.clear();
    Unit* u = find(unit);
    if (!u || !u->in.is_open()) return false;
    std::streampos start = u->in.tellg();
    if (!std::getline(u->in, line)) {
        line.clear();
        return false;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    u->starts.push_back(start);
    return true;
}

int32_t lines_read(int32_t unit) {
    Unit* u = find(unit);
    return u ? static_cast<int32_t>(u->starts.size()) : 0;
}

void BACKSPACE(int32_t unit) {
    Unit* u = find(unit);
    if (!u || u->starts.empty()) return;
    u->in.clear();
    u->in.seekg(u->starts.back());
    u->starts.pop_back();
}

void WRITE_LINE(int32_t unit, std::string_view text) {
    if (unit == SCREEN) {
        std::ostream& s = *screen();
        s << text << '\n';
        return;
    }
    Unit* u = find(unit);
    if (!u || !u->out.is_open()) return;
    u->out << text << '\n';
    ++u->written;
}

int32_t lines_written(int32_t unit) {
    Unit* u = find(unit);
    return u ? u->written : 0;
}

ScreenCapture::ScreenCapture() : saved_(screen()), buf_(new std::ostringstream) {
    screen() = static_cast<std::ostringstream*>(buf_);
}

ScreenCapture::~ScreenCapture() {
    screen() = saved_;
    delete static_cast<std::ostringstream*>(buf_);
}

std::string ScreenCapture::text() const { return static_cast<std::ostringstream*>(buf_)->str(); }

}  // namespace korvan
