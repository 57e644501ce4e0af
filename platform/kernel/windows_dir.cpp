#include "kernel/windows_dir.h"

#include <win16.h>

#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <vector>

namespace win16 {
namespace {

std::string HomeDirectory() {
    const char* home = getenv("HOME");
    if (home && *home)
        return home;
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> scratch(hint > 0 ? static_cast<size_t>(hint) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, scratch.data(), scratch.size(), &found) == 0 && found &&
        found->pw_dir && *found->pw_dir) {
        return found->pw_dir;
    }
    return {};
}

// "/a/b//" and "/a/b" name the same directory; the short form joins cleanly with a name.
std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

std::string WindowsDirectory() {
    const char* own = getenv("ZOVA_WINDIR");
    if (own && *own)
        return WithoutTrailingSlashes(own);
    const char* config = getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/')
        return WithoutTrailingSlashes(config) + "/zova";
    std::string home = HomeDirectory();
    if (home.empty())
        return {};
    return WithoutTrailingSlashes(home) + "/.config/zova";
}

bool IsBareProfileName(const char* file) {
    return file && *file && !strchr(file, '/');
}

std::string ResolveProfilePath(const char* file) {
    if (!file || !*file)
        return {};
    if (!IsBareProfileName(file))
        return file;
    std::string dir = WindowsDirectory();
    if (dir.empty())
        return {};
    if (dir.back() != '/')
        dir += '/';
    return dir + file;
}

} // namespace win16

UINT GetWindowsDirectory(LPSTR buffer, UINT size) {
    if (!buffer)
        return 0;
    std::string dir = win16::WindowsDirectory();
    if (dir.empty() || dir.size() >= 0xFFFF) {
        if (size > 0)
            buffer[0] = '\0';
        return 0;
    }
    if (size == 0)
        return static_cast<UINT>(dir.size() + 1);
    size_t copied = dir.size() < size ? dir.size() : size - 1u;
    memcpy(buffer, dir.data(), copied);
    buffer[copied] = '\0';
    // Like the classic call: a buffer too small gets the cut text and learns the size it needs.
    return static_cast<UINT>(copied == dir.size() ? dir.size() : dir.size() + 1);
}
