#include "kernel/descriptors.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace win16 {

bool DescriptorsRunOut() {
    constexpr int Wanted = 4;
    int fds[Wanted];
    int opened = 0;
    bool out = false;
    for (; opened < Wanted; ++opened) {
        fds[opened] = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fds[opened] < 0) {
            out = errno == EMFILE || errno == ENFILE;
            break;
        }
    }
    for (int i = 0; i < opened; ++i)
        close(fds[i]);
    return out;
}

std::string DescriptorsRunOutReason() {
    rlimit limit{};
    std::string reason = "no file descriptors left";
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        reason += " (the limit is " + std::to_string(limit.rlim_cur) + "; ulimit -n raises it)";
    return reason;
}

} // namespace win16
