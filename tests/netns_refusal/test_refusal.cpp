// Each test program that needs a network namespace runs once with unshare(2) refused by a seccomp
// filter, as on a machine without root and without unprivileged user namespaces: its namespace tests
// must fail with the harness's message, never skip (a skip counts as passed).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

namespace {

#if defined(__x86_64__)
constexpr uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#else
constexpr uint32_t kAuditArch = 0;  // unknown: the filter lets everything through and the test fails
#endif

// A test program under the sanitizers starts in seconds; this only ends a hung child.
constexpr int kProgramBoundMs = 120000;

struct Program {
    std::string name;
    std::string path;
};
inline void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }

std::vector<Program> Programs() {
    std::vector<Program> out;
    std::stringstream list(REFUSAL_PROGRAMS);
    std::string item;
    while (std::getline(list, item, ',')) {
        const size_t eq = item.find('=');
        if (eq != std::string::npos) out.push_back({item.substr(0, eq), item.substr(eq + 1)});
    }
    return out;
}

// In the child: every unshare(2) fails with EPERM from here on, across exec.
bool RefuseUnshare() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_unshare, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

struct ChildRun {
    int status = -1;
    bool timedOut = false;
    std::string output;
};

ChildRun RunRefused(const std::string& path) {
    ChildRun run;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return run;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        if (!RefuseUnshare()) ::_exit(126);
        char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
        ::execv(argv[0], argv);
        ::_exit(127);
    }
    ::close(out[1]);
    if (pid < 0) {
        ::close(out[0]);
        return run;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kProgramBoundMs);
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            run.timedOut = true;
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        run.output.append(buffer, static_cast<size_t>(n));
    }
    ::close(out[0]);
    while (::waitpid(pid, &run.status, 0) < 0 && errno == EINTR) {
    }
    return run;
}

class RefusedNamespace : public testing::TestWithParam<Program> {};

// The child's output as this test prints it: its skip marks are renamed, since ctest would read one
// in this test's own output as a skip of this test and hide the failure.
std::string Shown(std::string output) {
    const std::string mark = "[  SKIPPED ]", shown = "[ (child skipped) ]";
    for (size_t at = output.find(mark); at != std::string::npos; at = output.find(mark, at + shown.size()))
        output.replace(at, mark.size(), shown);
    return output;
}

TEST_P(RefusedNamespace, FailsWithTheReasonAndNeverSkips) {
    ChildRun run = RunRefused(GetParam().path);
    const bool skipped = run.output.find("[  SKIPPED ]") != std::string::npos;
    run.output = Shown(run.output);
    ASSERT_FALSE(run.timedOut) << run.output;
    ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
    EXPECT_NE(WEXITSTATUS(run.status), 0) << run.output;
    EXPECT_NE(WEXITSTATUS(run.status), 126) << "the seccomp filter could not be installed";
    EXPECT_NE(run.output.find("unshare(CLONE_NEW"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("it needs root or unprivileged user namespaces"), std::string::npos) << run.output;
    EXPECT_FALSE(skipped) << run.output;
}

INSTANTIATE_TEST_SUITE_P(Programs, RefusedNamespace, testing::ValuesIn(Programs()),
                         [](const testing::TestParamInfo<Program>& info) { return info.param.name; });

}  // namespace
