#include "textio/unfinished.h"

#include "textio/screen.h"

#include <csignal>
#include <cstring>
#include <unistd.h>

namespace korvan {

namespace {

constexpr int UNFINISHED = 32;
constexpr size_t PATH_CHARS = 4096;
char unfinished[UNFINISHED][PATH_CHARS];
volatile sig_atomic_t unfinished_used[UNFINISHED];
volatile sig_atomic_t files_placed = 0;

void on_signal(int sig) {
    for (int i = 0; i < UNFINISHED; ++i)
        if (unfinished_used[i]) ::unlink(unfinished[i]);
    // The listing ends with its last whole line, and says that the files
    // are as they were unless the final step had put them in place.
    screen_on_signal(files_placed ? nullptr : NO_FILE_CHANGED);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

}  // namespace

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

void note_files_placed() { files_placed = 1; }

void forget_unfinished(int slot) {
    if (slot >= 0) unfinished_used[slot] = 0;
}

}  // namespace korvan
