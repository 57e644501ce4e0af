// The instance lock: one saver per user and display. It lives in a directory that belongs to the
// user alone, so that no other user can make a saver refuse to start or run without the check.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "backend/backend.h"
#include "kernel/task.h"

namespace win16 {
namespace {

// A directory descriptor that closes itself.
struct Dir {
    int fd = -1;
    Dir() = default;
    explicit Dir(int f) : fd(f) {}
    Dir(Dir&& o) noexcept : fd(o.fd) { o.fd = -1; }
    Dir& operator=(Dir&& o) noexcept {
        std::swap(fd, o.fd);
        return *this;
    }
    ~Dir() {
        if (fd >= 0)
            close(fd);
    }
};

// Opens `path` as a directory of this user with mode 0700, never through a symbolic link;
// `problem` says why not.
Dir OpenPrivateDirectory(const std::string& path, std::string& problem) {
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        problem =
            path + (errno == ELOOP || errno == ENOTDIR ? " is not a directory"
                                                       : std::string(": ") + std::strerror(errno));
        return Dir();
    }
    Dir dir(fd);
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        problem = path + " is not a directory";
        return Dir();
    }
    if (st.st_uid != geteuid()) {
        problem = path + " belongs to another user";
        return Dir();
    }
    if ((st.st_mode & 07777) != 0700) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        problem = path + " has mode " + mode + ", not 0700";
        return Dir();
    }
    return dir;
}

std::string FallbackDirectory() {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = (tmp != nullptr && tmp[0] == '/') ? tmp : "/tmp";
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base + "/zova-" + std::to_string(geteuid());
}

// The runtime directory when it is the user's own, else the private fallback, made if missing.
Dir LockDirectory(std::string& path, std::string& problem) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') {
        std::string ignored;
        Dir dir = OpenPrivateDirectory(runtime, ignored);
        if (dir.fd >= 0) {
            path = runtime;
            return dir;
        }
    }
    path = FallbackDirectory();
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        problem = path + ": " + std::strerror(errno);
        return Dir();
    }
    return OpenPrivateDirectory(path, problem);
}

// An X display's name as host and display number: the screen is left out (one display, one
// keyboard) and the host "unix" is the local one, as the empty host is.
std::string XDisplayOfName(std::string name) {
    size_t colon = name.rfind(':');
    if (colon == std::string::npos)
        return name;
    size_t dot = name.find('.', colon);
    if (dot != std::string::npos)
        name.erase(dot);
    if (name.compare(0, colon, "unix") == 0)
        name.erase(0, colon);
    return name;
}

// The name of the display the saver shows on, as part of a file name: letters, digits, '.' and
// '-' stand for themselves, every other byte is '_' and two hex digits, so that different names
// give different files. A Wayland session's compositor is the display also where XWayland sets
// DISPLAY, whichever backend shows the saver: one saver per session.
std::string DisplayPart() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    std::string name;
    if (wayland != nullptr && wayland[0] != 0) {
        name = std::string("wayland:") + wayland;
    } else if (x != nullptr && x[0] != 0) {
        // The display the backend reached when it can tell, else the one DISPLAY names.
        if (const Backend* backend = InstalledBackend())
            name = backend->DisplayIdentity();
        if (name.empty())
            name = XDisplayOfName(x);
    }
    std::string part;
    for (unsigned char c : name) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '.' || c == '-') {
            part += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "_%02X", c);
            part += hex;
        }
    }
    // Far below any file system's limit on a name.
    if (part.size() > 180)
        part.resize(180);
    return part;
}

std::string LockName() {
    std::string display = DisplayPart();
    return display.empty() ? "zova.instance.lock" : "zova.instance." + display + ".lock";
}

} // namespace

std::string InstanceLockPath() {
    std::string dir, problem;
    Dir d = LockDirectory(dir, problem);
    return d.fd >= 0 ? dir + "/" + LockName() : std::string();
}

InstanceLock TakeInstanceLock() {
    InstanceLock lock;
    std::string dir;
    Dir d = LockDirectory(dir, lock.problem);
    if (d.fd < 0)
        return lock;
    std::string name = LockName();
    std::string path = dir + "/" + name;
    int fd = openat(d.fd, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) {
        lock.problem = path + (errno == ELOOP ? " is a symbolic link"
                                              : std::string(": ") + std::strerror(errno));
        return lock;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        // Only the superuser could have put it there; whatever holds it, it tells nothing.
        lock.problem = path + " is not a file of this user";
        close(fd);
        return lock;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            lock.otherInstance = true;
        else
            lock.problem = path + ": " + std::strerror(errno);
        close(fd);
        return lock;
    }
    lock.fd = fd;
    lock.path = path;
    return lock;
}

} // namespace win16
