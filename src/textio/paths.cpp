#include "textio/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

namespace korvan {

void split_path(const std::string& name, std::string& dir, std::string& base) {
    const size_t slash = name.rfind('/');
    if (slash == std::string::npos) {
        dir = ".";
        base = name;
    } else {
        dir = slash == 0 ? "/" : name.substr(0, slash);
        base = name.substr(slash + 1);
    }
}

namespace {

// realpath(3) as a string; empty when the name does not lead anywhere.
std::string resolved(const std::string& name) {
    std::string r;
    if (char* p = ::realpath(name.c_str(), nullptr)) {
        r = p;
        std::free(p);
    }
    return r;
}


// Whether the user may do WANT (W_OK, X_OK) with the existing PATH.
bool allowed(const std::string& path, const struct stat& st, int want) {
    if (::geteuid() != 0) return ::faccessat(AT_FDCWD, path.c_str(), want, AT_EACCESS) == 0;
    // The superuser passes every access check; the owner's permission bits
    // say whether the file is meant to be written.
    if ((want & W_OK) && !(st.st_mode & S_IWUSR)) return false;
    if ((want & X_OK) && S_ISDIR(st.st_mode) && !(st.st_mode & S_IXUSR)) return false;
    return true;
}

// Whether files may be created and renamed in directory DIR.
bool dir_allows(const std::string& dir) {
    struct stat st{};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    return allowed(dir, st, W_OK | X_OK);
}

}  // namespace

namespace {

std::string real_path_of(const std::string& name, int depth) {
    if (name.empty()) return name;
    std::string r = resolved(name);
    if (!r.empty()) return r;
    std::string dir, base;
    split_path(name, dir, base);
    // A link to a file not there yet leads to where that file will be, once
    // something has written it.
    struct stat st{};
    if (depth < 40 && ::lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        std::string to(static_cast<size_t>(PATH_MAX), '\0');
        const ssize_t n = ::readlink(name.c_str(), to.data(), to.size());
        if (n > 0 && static_cast<size_t>(n) < to.size()) {
            to.resize(static_cast<size_t>(n));
            if (to[0] != '/') to = dir + "/" + to;
            return real_path_of(to, depth + 1);
        }
    }
    std::string d = resolved(dir);
    if (!d.empty()) return d == "/" ? "/" + base : d + "/" + base;
    // Not even the directory exists: the name as it reads from here.
    std::error_code ec;
    return std::filesystem::absolute(std::filesystem::path(name), ec).lexically_normal().string();
}

}  // namespace

std::string real_path(std::string_view name) { return real_path_of(std::string(name), 0); }

bool same_file(std::string_view a, std::string_view b) {
    if (real_path(a) == real_path(b)) return true;
    struct stat sa{}, sb{};
    const std::string na(a), nb(b);
    return ::stat(na.c_str(), &sa) == 0 && ::stat(nb.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool may_replace(std::string_view name_in) {
    const std::string name(name_in);
    if (name.empty()) return false;
    struct stat st{};
    if (::stat(name.c_str(), &st) != 0) {
        // A new file (or one a link leads to): its directory must let the
        // user create it.
        std::string dir, base;
        split_path(real_path(name), dir, base);
        return !base.empty() && dir_allows(dir);
    }
    if (!S_ISREG(st.st_mode)) return false;
    if (!allowed(name, st, W_OK)) return false;
    // The new file is made beside the one it replaces, then renamed.
    std::string dir, base;
    split_path(real_path(name), dir, base);
    return dir_allows(dir);
}

}  // namespace korvan
