// Runs the built korvan in a directory and collects what it prints.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace korvan_test {

struct RunResult {
    int status = -1;
    std::string out;
};

inline std::string shell_quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    return q + "'";
}

// Runs korvan with the given arguments in DIR; standard input is empty.
inline RunResult run_korvan(const std::filesystem::path& dir, const std::vector<std::string>& args) {
    std::string cmd = "cd " + shell_quote(dir.string()) + " && " + shell_quote(KORVAN_BIN);
    for (const auto& a : args) cmd += " " + shell_quote(a);
    cmd += " </dev/null 2>&1";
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

inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void write_file(const std::filesystem::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// The scratch directories of this test program, removed when it ends.
struct ScratchDirs {
    std::vector<std::filesystem::path> dirs;
    ~ScratchDirs() {
        std::error_code ec;
        for (const auto& d : dirs) std::filesystem::remove_all(d, ec);
    }
};

// A fresh empty directory for one test.
inline std::filesystem::path scratch_dir(const std::string& name) {
    static ScratchDirs made;
    auto d = std::filesystem::temp_directory_path() / ("korvan_" + name + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(d);
    std::filesystem::create_directories(d);
    made.dirs.push_back(d);
    return d;
}

// The lines of a text.
inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> v;
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) v.push_back(l);
    return v;
}

}  // namespace korvan_test
