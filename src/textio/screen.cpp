#include "textio/screen.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <streambuf>

namespace korvan {

namespace {

// Every write(2) of N bytes at P, as far as the descriptor takes them.
void write_out(int fd, const char* p, size_t n) {
    while (n > 0) {
        const ssize_t k = ::write(fd, p, n);
        if (k <= 0) return;
        p += k;
        n -= static_cast<size_t>(k);
    }
}

sigset_t ending_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, sig);
    return set;
}

// Lines are collected in BUF_; WHOLE_ is where the last whole line ends,
// set only after its characters are in place, so that a signal handler
// that writes BUF_ up to WHOLE_ writes whole lines.  The buffer is moved
// (written out in part) only with the ending signals blocked.
class ScreenBuf final : public std::streambuf {
public:
    static constexpr size_t CAP = 1 << 16;

    void signal_out(const char* last) {
        const size_t n = static_cast<size_t>(whole_);
        write_out(STDOUT_FILENO, buf_, n);
        whole_ = 0;
        if (last) {
            write_out(STDOUT_FILENO, last, std::strlen(last));
            write_out(STDOUT_FILENO, "\n", 1);
        }
    }

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char ch = traits_type::to_char_type(c);
        xsputn(&ch, 1);
        return c;
    }

    std::streamsize xsputn(const char* s, std::streamsize n) override {
        size_t left = static_cast<size_t>(n);
        while (left > 0) {
            if (used_ == CAP) drain(false);
            const size_t k = left < CAP - used_ ? left : CAP - used_;
            std::memcpy(buf_ + used_, s, k);
            const size_t from = used_;
            used_ += k;
            s += k;
            left -= k;
            for (size_t i = used_; i > from; --i) {
                if (buf_[i - 1] == '\n') {
                    std::atomic_signal_fence(std::memory_order_seq_cst);
                    whole_ = static_cast<std::sig_atomic_t>(i);
                    break;
                }
            }
        }
        return n;
    }

    int sync() override {
        drain(true);
        return 0;
    }

private:
    // Writes out the whole lines (ALL: everything) and keeps the rest.
    void drain(bool all) {
        const sigset_t block = ending_signals();
        sigset_t old;
        ::sigprocmask(SIG_BLOCK, &block, &old);
        size_t upto = all || whole_ == 0 ? used_ : static_cast<size_t>(whole_);
        write_out(STDOUT_FILENO, buf_, upto);
        std::memmove(buf_, buf_ + upto, used_ - upto);
        used_ -= upto;
        size_t w = 0;
        for (size_t i = used_; i > 0; --i) {
            if (buf_[i - 1] == '\n') {
                w = i;
                break;
            }
        }
        whole_ = static_cast<std::sig_atomic_t>(w);
        ::sigprocmask(SIG_SETMASK, &old, nullptr);
    }

    char buf_[CAP];
    size_t used_ = 0;
    volatile std::sig_atomic_t whole_ = 0;
};

// The buffer, once made: what a signal handler may reach.
ScreenBuf* volatile made = nullptr;

ScreenBuf& screen_buf() {
    static ScreenBuf* b = [] {
        auto* p = new ScreenBuf;
        made = p;
        std::atexit([] { screen_stream().flush(); });
        return p;
    }();
    return *b;
}

}  // namespace

std::ostream& screen_stream() {
    static std::ostream* s = new std::ostream(&screen_buf());
    return *s;
}

void screen_on_signal(const char* last) {
    if (made) {
        made->signal_out(last);
    } else if (last) {
        write_out(STDOUT_FILENO, last, std::strlen(last));
        write_out(STDOUT_FILENO, "\n", 1);
    }
}

}  // namespace korvan
