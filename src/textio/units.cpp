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
    std::vector<std::streampos> starts;  // where each line read began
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
constexpr int UNFINISHED = 8;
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
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ}) {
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

}  // namespace

bool FILE_EXISTS(std::string_view name) {
    struct stat st{};
    std::string n(name);
    return !n.empty() && ::stat(n.c_str(), &st) == 0;
}

bool OPEN_READ(int32_t unit, std::string_view name) {
    CLOSE(unit);
    auto u = std::make_unique<Unit>();
    u->name = std::string(name);
    struct stat st{};
    if (::stat(u->name.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    u->in.open(u->name, std::ios::in | std::ios::binary);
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
    u->target = u->name;
    struct stat st{}, lst{};
    const bool existed = ::stat(u->name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (existed || (::lstat(u->name.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode))) u->target = real_path(u->name);
    u->temp = u->target + ".tmp" + std::to_string(static_cast<long>(::getpid()));
    u->out.open(u->temp, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!u->out) return false;
    if (existed) ::chmod(u->temp.c_str(), st.st_mode & 07777);
    u->slot = note_unfinished(u->temp);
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
        u->out.close();
        if (!u->temp.empty()) {
            // The new file is on the disk before it takes the old one's
            // place, so that not even a crash of the machine leaves a cut file.
            if (ok) {
                const int fd = ::open(u->temp.c_str(), O_RDONLY);
                if (fd < 0 || ::fsync(fd) != 0) ok = false;
                if (fd >= 0) ::close(fd);
            }
            if (ok && std::rename(u->temp.c_str(), u->target.c_str()) != 0) ok = false;
            if (!ok) std::remove(u->temp.c_str());
            forget_unfinished(u->slot);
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
