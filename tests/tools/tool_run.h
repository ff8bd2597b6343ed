// Runs the companion programs (korvan-plot, korvan-export) and reads what
// they write.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "testutil.h"

namespace korvan_test {

// Runs PROGRAM with ARGS in DIR; standard output and error are collected together.
inline RunResult run_tool(const std::filesystem::path& dir, const std::string& program,
                          const std::vector<std::string>& args) {
    std::string cmd = "cd " + shell_quote(dir.string()) + " && " + shell_quote(program);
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

// Copies fixtures into DIR.
inline void copy_fixtures(const std::filesystem::path& dir, const std::vector<std::string>& names) {
    for (const auto& n : names)
        std::filesystem::copy_file(fixture(n), dir / n, std::filesystem::copy_options::overwrite_existing);
}

// Whitespace-separated fields of a line.
inline std::vector<std::string> fields_of(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> f;
    std::string t;
    while (in >> t) f.push_back(t);
    return f;
}

}  // namespace korvan_test
