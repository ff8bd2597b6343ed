// Fixed-length, blank-padded texts, compared as the program compares
// texts: the shorter one counts as padded with blanks.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace korvan {

template <int N>
struct Text {
    char c[N];

    Text() { std::memset(c, ' ', N); }
    Text(std::string_view s) { assign(s); }
    Text(const char* s) { assign(s); }
    Text& operator=(std::string_view s) { assign(s); return *this; }
    Text& operator=(const char* s) { assign(s); return *this; }
    template <int M>
    Text& operator=(const Text<M>& o) { assign(o.sv()); return *this; }

    void assign(std::string_view s) {
        size_t n = std::min<size_t>(s.size(), N);
        if (n > 0) std::memmove(c, s.data(), n);
        std::memset(c + n, ' ', N - n);
    }

    static constexpr int size() { return N; }
    std::string_view sv() const { return std::string_view(c, N); }
    // Without trailing blanks.
    std::string_view trimmed() const { return sv().substr(0, len_trim()); }
    std::string str() const { return std::string(trimmed()); }
    // Position of the last non-blank character (0 when all blank).
    int len_trim() const {
        int n = N;
        while (n > 0 && c[n - 1] == ' ') --n;
        return n;
    }
    bool blank() const { return len_trim() == 0; }

    // Character I and the substring I:J, counted from 1.
    char& at(int i) { return c[i - 1]; }
    char at(int i) const { return c[i - 1]; }
    std::string_view sub(int i, int j) const {
        if (j < i) return {};
        return std::string_view(c + i - 1, static_cast<size_t>(j - i + 1));
    }
    // Assignment to the substring I:J: padded with blanks or cut.
    void set(int i, int j, std::string_view v) {
        for (int k = i; k <= j; ++k) {
            size_t q = static_cast<size_t>(k - i);
            c[k - 1] = q < v.size() ? v[q] : ' ';
        }
    }

    operator std::string_view() const { return sv(); }
};

// Text comparison with blank padding.
inline bool text_eq(std::string_view a, std::string_view b) {
    size_t n = std::max(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        char x = i < a.size() ? a[i] : ' ';
        char y = i < b.size() ? b[i] : ' ';
        if (x != y) return false;
    }
    return true;
}
template <int N>
bool operator==(const Text<N>& a, std::string_view b) { return text_eq(a.sv(), b); }
template <int N, int M>
bool operator==(const Text<N>& a, const Text<M>& b) { return text_eq(a.sv(), b.sv()); }

// Length without trailing blanks.
inline int len_trim(std::string_view s) {
    int n = static_cast<int>(s.size());
    while (n > 0 && s[static_cast<size_t>(n - 1)] == ' ') --n;
    return n;
}

}  // namespace korvan
