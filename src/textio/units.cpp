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
#include "textio/screen.h"
#include "textio/staging.h"
#include "textio/unfinished.h"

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
    static std::ostream* s = &screen_stream();
    return s;
}

Unit* find(int32_t unit) {
    auto& t = table();
    auto it = t.find(unit);
    return it == t.end() ? nullptr : it->second.get();
}

void drop(int32_t unit) { table().erase(unit); }

void release(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

void CATCH_SIGNALS() { catch_signals(); }

bool replacement_open() {
    for (const auto& [n, u] : table())
        if (!u->temp.empty() && u->out.is_open()) return true;
    return false;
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
            if (ok && STAGING()) {
                // It waits, complete, for the final step of the run.
                stage_file(u->temp, u->target, u->slot, u->held);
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
