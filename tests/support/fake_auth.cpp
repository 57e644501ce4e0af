// A stand-in for zova-auth that needs neither PAM nor a user: it speaks the same protocol on
// descriptor 3 and accepts the UTF-8 text of $ZOVA_FAKE_AUTH_PASSWORD. Each request it reads is
// appended to the file $ZOVA_FAKE_AUTH_LOG as one line of hex, and the descriptors it was started
// with to that file's name with ".fds"; with $ZOVA_FAKE_AUTH_HOLD set, it answers only after
// reading a byte from that FIFO (the test lets it go); the password "crash" makes it exit
// without an answer.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

bool ReadAll(int fd, void* data, size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        ssize_t n = read(fd, p, size);
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

int main() {
    const char* accepted = std::getenv("ZOVA_FAKE_AUTH_PASSWORD");
    const char* log = std::getenv("ZOVA_FAKE_AUTH_LOG");
    const char* hold = std::getenv("ZOVA_FAKE_AUTH_HOLD");
    if (DIR* d = log != nullptr ? opendir("/proc/self/fd") : nullptr) {
        std::string fds;
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.' && std::atoi(e->d_name) != dirfd(d))
                fds += std::string(e->d_name) + " ";
        closedir(d);
        if (FILE* f = std::fopen((std::string(log) + ".fds").c_str(), "w")) {
            std::fputs(fds.c_str(), f);
            std::fclose(f);
        }
    }
    for (;;) {
        unsigned char length[2];
        if (!ReadAll(3, length, 2))
            return 0;
        std::string password(static_cast<size_t>(length[0]) << 8 | length[1], '\0');
        if (!ReadAll(3, password.data(), password.size()))
            return 0;
        if (log != nullptr) {
            if (FILE* f = std::fopen(log, "a")) {
                for (unsigned char c : password)
                    std::fprintf(f, "%02x", c);
                std::fputc('\n', f);
                std::fclose(f);
            }
        }
        if (password == "crash")
            return 1;
        char go = 0;
        if (hold != nullptr) {
            int fifo = open(hold, O_RDONLY);
            if (fifo < 0 || !ReadAll(fifo, &go, 1))
                return 0;
            close(fifo);
        }
        char verdict = accepted != nullptr && password == accepted ? 'Y' : 'N';
        if (write(3, &verdict, 1) != 1)
            return 0;
    }
}
