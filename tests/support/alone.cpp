#include "support/alone.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "win16_host.h"

// From the sanitizer runtime when the tests are built with it; absent otherwise.
extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));

namespace {

using Clock = std::chrono::steady_clock;

// Below ctest's limit for one test (tests/CMakeLists.txt), so a hang is reported from here,
// with the test's name and what it reported so far.
constexpr int DefaultTimeLimitSeconds = 110;

int TimeLimitSeconds() {
    const char* text = std::getenv("ZOVA_TEST_TIME_LIMIT");
    int seconds = text != nullptr ? std::atoi(text) : 0;
    return seconds > 0 ? seconds : DefaultTimeLimitSeconds;
}

// What a child writes to its parent, one record after another: a tag byte, then for a part its
// type, line, file and message, for a test's end its status, for a name the name. Strings are a
// 32-bit length and the bytes.
constexpr char PartRecord = 'P';
constexpr char EndRecord = 'E';
constexpr char NameRecord = 'N';
constexpr char StatusPassed = 'p';
constexpr char StatusFailed = 'f';
constexpr char StatusSkipped = 's';

void PutInt(std::string& out, int32_t v) {
    out.append(reinterpret_cast<const char*>(&v), 4);
}

void PutString(std::string& out, std::string_view s) {
    PutInt(out, static_cast<int32_t>(s.size()));
    out.append(s);
}

void Send(int fd, const std::string& record) {
    size_t done = 0;
    while (done < record.size()) {
        ssize_t n = write(fd, record.data() + done, record.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // the parent has gone; nobody is left to tell
        done += static_cast<size_t>(n);
    }
}

struct Part {
    testing::TestPartResult::Type type;
    std::string file; // empty when the part names no file
    int line;
    std::string message;
};

struct ChildRun {
    std::vector<Part> parts;
    std::vector<std::string> names;
    char status =
        0; // StatusPassed, StatusFailed or StatusSkipped once the child reported the test's end
    int exitCode = -1; // when it exited by itself
    std::string fate;  // why the child failed apart from its parts; empty when it exited 0
};

// Reads the complete records at the front of buffer into run and drops them from buffer.
void Parse(std::string& buffer, ChildRun& run) {
    size_t at = 0;
    auto have = [&](size_t n) { return buffer.size() - at >= n; };
    auto getInt = [&] {
        int32_t v;
        std::memcpy(&v, buffer.data() + at, 4);
        at += 4;
        return v;
    };
    auto getString = [&](std::string& s) {
        if (!have(4))
            return false;
        int32_t n;
        std::memcpy(&n, buffer.data() + at, 4);
        if (!have(4 + static_cast<size_t>(n)))
            return false;
        at += 4;
        s.assign(buffer, at, static_cast<size_t>(n));
        at += static_cast<size_t>(n);
        return true;
    };
    for (;;) {
        size_t start = at;
        if (!have(1))
            break;
        char tag = buffer[at++];
        bool complete = false;
        if (tag == PartRecord && have(8)) {
            Part p;
            p.type = static_cast<testing::TestPartResult::Type>(getInt());
            p.line = getInt();
            complete = getString(p.file) && getString(p.message);
            if (complete)
                run.parts.push_back(std::move(p));
        } else if (tag == EndRecord && have(1)) {
            run.status = buffer[at++];
            complete = true;
        } else if (tag == NameRecord) {
            std::string name;
            complete = getString(name);
            if (complete)
                run.names.push_back(std::move(name));
        }
        if (!complete) {
            at = start;
            break;
        }
    }
    buffer.erase(0, at);
}

std::string Fate(int status) {
    if (WIFEXITED(status)) {
        if (WEXITSTATUS(status) == 0)
            return "";
        return "exited with status " + std::to_string(WEXITSTATUS(status)) +
               " (a sanitizer's report or a failure outside the test is printed above)";
    }
    if (WIFSIGNALED(status))
        return "was killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
               strsignal(WTERMSIG(status)) + ")";
    return "ended with wait status " + std::to_string(status);
}

// Forks a child that runs child(fd), writing its records to fd, and exits with what it returns;
// collects the records until the child has exited, or kills it once the time limit has passed.
// The wait blocks on the child's records and on its exit.
ChildRun RunChild(const std::function<int(int)>& child) {
    ChildRun run;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        run.fate = std::string("could not start: pipe: ") + std::strerror(errno);
        return run;
    }
    std::fflush(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // A child never outlives the run that waits for it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        int code = child(fds[1]);
        std::fflush(nullptr);
        std::exit(code);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        run.fate = std::string("could not start: fork: ") + std::strerror(errno);
        return run;
    }
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    const int limit = TimeLimitSeconds();
    const auto deadline = Clock::now() + std::chrono::seconds(limit);
    std::string buffer;
    char chunk[65536];
    bool pipeOpen = true;
    bool exited = false;
    int status = 0;
    while (!exited) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            run.fate = "did not finish within " + std::to_string(limit) +
                       " s (ZOVA_TEST_TIME_LIMIT) and was killed";
            break;
        }
        pollfd polls[2] = {{pidfd, POLLIN, 0}, {pipeOpen ? fds[0] : -1, POLLIN, 0}};
        int ready = poll(polls, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) {
            // Without poll the parent can only wait for the exit itself.
            waitpid(pid, &status, 0);
            exited = true;
        }
        if (ready > 0 && (polls[1].revents & (POLLIN | POLLHUP)) != 0) {
            ssize_t n = read(fds[0], chunk, sizeof chunk);
            if (n > 0)
                buffer.append(chunk, static_cast<size_t>(n));
            else if (n == 0 || errno != EINTR)
                pipeOpen = false;
        }
        if (pidfd < 0 && !pipeOpen) {
            waitpid(pid, &status, 0); // no pidfd: the pipe's end is the child's
            exited = true;
        }
        if (ready > 0 && (polls[0].revents & POLLIN) != 0) {
            waitpid(pid, &status, 0);
            exited = true;
        }
    }
    // What the child wrote before it exited; a process it started may still hold the pipe open.
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    for (ssize_t n; pipeOpen && (n = read(fds[0], chunk, sizeof chunk)) > 0;)
        buffer.append(chunk, static_cast<size_t>(n));
    close(fds[0]);
    if (pidfd >= 0)
        close(pidfd);
    Parse(buffer, run);
    if (run.fate.empty()) {
        run.fate = Fate(status);
        if (WIFEXITED(status))
            run.exitCode = WEXITSTATUS(status);
    }
    return run;
}

// In a child: sends each part result of the running test, and the test's end, to the parent.
// One per process; a child's child sends to its own parent only.
class Forwarder : public testing::EmptyTestEventListener {
  public:
    void OnTestPartResult(const testing::TestPartResult& r) override {
        std::string record(1, PartRecord);
        PutInt(record, r.type());
        PutInt(record, r.line_number());
        PutString(record, r.file_name() != nullptr ? r.file_name() : "");
        PutString(record, r.message());
        Send(fd, record);
    }

    void OnTestEnd(const testing::TestInfo& info) override {
        const testing::TestResult& result = *info.result();
        SendEnd(result.Failed() ? StatusFailed : result.Skipped() ? StatusSkipped : StatusPassed);
    }

    void SendEnd(char status) const {
        std::string record(1, EndRecord);
        record += status;
        Send(fd, record);
    }

    int fd = -1;
};

Forwarder* forwarder = nullptr;

// Each test's process starts on the display a program gets from ZOVA_BACKEND=headless, as the
// platform has none of its own; a test that wants another installs it.
class DefaultDisplay : public testing::EmptyTestEventListener {
  public:
    void OnTestProgramStart(const testing::UnitTest&) override { win16host::UseDefaultDisplay(); }
};

// The child reports to its parent instead of printing.
void ForwardTo(int fd) {
    testing::TestEventListeners& listeners = testing::UnitTest::GetInstance()->listeners();
    delete listeners.Release(listeners.default_result_printer());
    delete listeners.Release(listeners.default_xml_generator());
    if (forwarder == nullptr) {
        forwarder = new Forwarder;
        listeners.Append(forwarder);
    } else {
        close(forwarder->fd);
    }
    forwarder->fd = fd;
}

// Lists the tests that the flags select, once GoogleTest has applied them, and ends the child.
class Lister : public testing::EmptyTestEventListener {
  public:
    explicit Lister(int fd) : fd_(fd) {}

    void OnTestProgramStart(const testing::UnitTest& unit) override {
        for (int i = 0; i < unit.total_test_suite_count(); ++i) {
            const testing::TestSuite& suite = *unit.GetTestSuite(i);
            for (int j = 0; j < suite.total_test_count(); ++j) {
                const testing::TestInfo& test = *suite.GetTestInfo(j);
                if (!test.should_run())
                    continue;
                std::string record(1, NameRecord);
                PutString(record, std::string(test.test_suite_name()) + "." + test.name());
                Send(fd_, record);
            }
        }
        std::fflush(nullptr);
        _exit(0);
    }

  private:
    int fd_;
};

std::string Location(const Part& p) {
    std::string at = p.file.empty() ? "unknown file" : p.file;
    // Appended piece by piece: GCC 12's -O3 misreads `":" + std::to_string(...)` as overlapping.
    if (p.line >= 0) {
        at += ':';
        at += std::to_string(p.line);
    }
    at += ':';
    return at;
}

// A part as GoogleTest prints it; successes print nothing.
void PrintPart(const Part& p) {
    if (p.type == testing::TestPartResult::kSuccess)
        return;
    const char* kind = p.type == testing::TestPartResult::kSkip ? "Skipped" : "Failure";
    std::printf("%s %s\n%s\n", Location(p).c_str(), kind, p.message.c_str());
}

bool HelpAsked(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a == "--help" || a == "-h" || a == "-?" || a == "/?" || a == "--gtest_help")
            return true;
    }
    return false;
}

// A file of /proc whole; empty when the process it describes has gone.
std::string ProcFile(const std::string& path) {
    std::string text;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char chunk[4096];
    for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<size_t>(n));
    close(fd);
    return text;
}

// The processes this one is the parent of: a test's processes that outlived their parents come
// here, as this process is their subreaper.
std::vector<pid_t> Children() {
    std::vector<pid_t> out;
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return out;
    const pid_t self = getpid();
    while (dirent* e = readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(e->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        const std::string stat = ProcFile("/proc/" + std::string(e->d_name) + "/stat");
        // pid (comm) state ppid ...: comm may hold spaces and parentheses, so read from its end.
        size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close + 1));
        char state = 0;
        long ppid = 0;
        if (rest >> state >> ppid && ppid == self && state != 'Z')
            out.push_back(static_cast<pid_t>(pid));
    }
    closedir(proc);
    return out;
}

std::string Describe(pid_t pid) {
    std::string line = ProcFile("/proc/" + std::to_string(pid) + "/cmdline");
    for (char& c : line)
        if (c == '\0')
            c = ' ';
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return std::to_string(pid) + " " + (line.empty() ? std::string("(no command line)") : line);
}

void ReapExited() {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

// After a test: the processes it started that still run. Those that are on their way out (a
// daemon that saw its bus or its server go) get a moment to end, woken by their exits; the rest
// are killed, and their descriptions returned.
std::vector<std::string> EndLeftovers() {
    constexpr auto Grace = std::chrono::seconds(3);
    const auto deadline = Clock::now() + Grace;
    std::vector<pid_t> left;
    for (;;) {
        ReapExited();
        left = Children();
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.empty() || wait.count() <= 0)
            break;
        std::vector<pollfd> polls;
        for (pid_t pid : left) {
            int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
            if (fd >= 0)
                polls.push_back({fd, POLLIN, 0});
        }
        if (polls.empty())
            break;
        poll(polls.data(), polls.size(), static_cast<int>(wait.count()));
        for (const pollfd& p : polls)
            close(p.fd);
    }
    std::vector<std::string> described;
    // A killed process's own children come here in turn; each round kills one generation.
    for (int round = 0; round < 16 && !left.empty(); ++round) {
        for (pid_t pid : left) {
            described.push_back(Describe(pid));
            kill(pid, SIGKILL);
        }
        for (pid_t pid : left)
            waitpid(pid, nullptr, 0);
        ReapExited();
        left = Children();
    }
    return described;
}

std::string Plural(size_t n, const char* what) {
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

} // namespace

bool InChild(const std::function<void()>& body, std::source_location where) {
    ChildRun run = RunChild([&](int fd) -> int {
        ForwardTo(fd);
        try {
            body();
        } catch (const std::exception& e) {
            ADD_FAILURE_AT(where.file_name(), where.line())
                << "the child's body threw " << e.what();
        } catch (...) {
            ADD_FAILURE_AT(where.file_name(), where.line())
                << "the child's body threw an exception";
        }
        // The child ends with _exit, past the sanitizer's own check at exit.
        if (__lsan_do_recoverable_leak_check != nullptr && __lsan_do_recoverable_leak_check())
            ADD_FAILURE_AT(where.file_name(), where.line())
                << "LeakSanitizer found leaks in the child (its report is above)";
        forwarder->SendEnd(StatusPassed);
        std::fflush(nullptr);
        _exit(0);
    });
    bool passed = run.fate.empty() && run.status != 0;
    for (const Part& p : run.parts) {
        testing::internal::AssertHelper(p.type, p.file.empty() ? nullptr : p.file.c_str(), p.line,
                                        p.message.c_str()) = testing::Message();
        passed = passed && p.type != testing::TestPartResult::kNonFatalFailure &&
                 p.type != testing::TestPartResult::kFatalFailure;
    }
    if (!run.fate.empty())
        ADD_FAILURE_AT(where.file_name(), where.line()) << "the child process " << run.fate;
    else if (run.status == 0)
        ADD_FAILURE_AT(where.file_name(), where.line())
            << "the child process exited before its body ended";
    return passed;
}

int RunEachTestAlone(int argc, char** argv) {
    const bool help = HelpAsked(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new DefaultDisplay);
    if (help || GTEST_FLAG_GET(list_tests) || !GTEST_FLAG_GET(internal_run_death_test).empty())
        return RUN_ALL_TESTS();

    ChildRun listed = RunChild([](int fd) {
        testing::TestEventListeners& listeners = testing::UnitTest::GetInstance()->listeners();
        delete listeners.Release(listeners.default_result_printer());
        delete listeners.Release(listeners.default_xml_generator());
        listeners.Append(new Lister(fd));
        return RUN_ALL_TESTS();
    });
    if (!listed.fate.empty()) {
        std::fprintf(stderr, "Listing the tests failed: the child process %s\n",
                     listed.fate.c_str());
        return 1;
    }
    // Whatever a test starts and leaves behind becomes this process's child, so that it can be
    // seen, and ended, when the test ends.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    EndLeftovers();
    const std::vector<std::string>& names = listed.names;
    const int repeat = GTEST_FLAG_GET(repeat);
    const bool failFast = GTEST_FLAG_GET(fail_fast);
    const auto started = Clock::now();
    std::printf("[==========] Running %s, each in a process of its own.\n",
                Plural(names.size(), "test").c_str());
    std::vector<std::string> failed;
    size_t passed = 0, skipped = 0;
    for (int iteration = 0; repeat < 0 || iteration < repeat; ++iteration) {
        if (repeat != 1)
            std::printf("\nRepeating all tests (iteration %d) . . .\n\n", iteration + 1);
        for (const std::string& name : names) {
            std::printf("[ RUN      ] %s\n", name.c_str());
            const auto start = Clock::now();
            ChildRun run = RunChild([&name](int fd) {
                GTEST_FLAG_SET(filter, name);
                GTEST_FLAG_SET(repeat, 1);
                GTEST_FLAG_SET(shuffle, false);
                unsetenv("GTEST_TOTAL_SHARDS");
                unsetenv("GTEST_SHARD_INDEX");
                ForwardTo(fd);
                return RUN_ALL_TESTS();
            });
            const long ms = static_cast<long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start)
                    .count());
            const std::vector<std::string> leftovers = EndLeftovers();
            for (const Part& p : run.parts)
                PrintPart(p);
            char status = run.status;
            if (!leftovers.empty()) {
                std::printf("The test left %s running, killed now:\n",
                            (std::to_string(leftovers.size()) +
                             (leftovers.size() == 1 ? " process" : " processes"))
                                .c_str());
                for (const std::string& l : leftovers)
                    std::printf("  %s\n", l.c_str());
                if (status != 0)
                    status = StatusFailed;
            }
            // A failed test's process exits with 1; any other status is a fault of its own.
            const bool usualExit =
                run.exitCode == 0 || (run.exitCode == 1 && status == StatusFailed);
            if (status == 0) {
                std::printf("%s\n", run.fate.empty() ? "The test did not run in its process."
                                                     : ("Its process " + run.fate + ".").c_str());
                status = StatusFailed;
            } else if (!usualExit) {
                std::printf("After the test its process %s.\n", run.fate.c_str());
                status = StatusFailed;
            }
            const char* label = status == StatusPassed    ? "[       OK ]"
                                : status == StatusSkipped ? "[  SKIPPED ]"
                                                          : "[  FAILED  ]";
            std::printf("%s %s (%ld ms)\n", label, name.c_str(), ms);
            std::fflush(stdout);
            if (status == StatusFailed)
                failed.push_back(name);
            else if (status == StatusSkipped)
                ++skipped;
            else
                ++passed;
            if (failFast && status == StatusFailed)
                break;
        }
        if (failFast && !failed.empty())
            break;
    }
    const long total = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count());
    std::printf("[==========] %s ran. (%ld ms total)\n",
                Plural(passed + skipped + failed.size(), "test").c_str(), total);
    std::printf("[  PASSED  ] %s.\n", Plural(passed, "test").c_str());
    if (skipped > 0)
        std::printf("[  SKIPPED ] %s.\n", Plural(skipped, "test").c_str());
    if (!failed.empty()) {
        std::printf("[  FAILED  ] %s, listed below:\n", Plural(failed.size(), "test").c_str());
        for (const std::string& name : failed)
            std::printf("[  FAILED  ] %s\n", name.c_str());
    }
    std::fflush(stdout);
    return failed.empty() ? 0 : 1;
}
