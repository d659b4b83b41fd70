// Tessaly's start as the user sees it: from starting the program to the first paint of its main
// window, among 50, 250, 1000 and 4096 simulated terminals inside a network namespace of its own.
// Each run starts a fresh process (this program again, in its child role) that does what Tessaly's
// main does: QApplication, resources, the application object, the main dialog. The child reports
// the moment its main window receives its first paint event and ends.
// Counters: first_paint_ms (process start to the first paint of the main window),
// window_shown_ms (to the window's first show event).
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "bench/world/productionlog.h"
#include "bench/world/terminals.h"
#include "manager/clumarkapp.h"
#include "manager/clumarkdlg.h"
#include "manager/lumarkresources.h"

extern char** environ;

namespace {

constexpr const char* kChildRole = "--startup-child";
constexpr int kReportFd = 3;            // the child's end of the report pipe
constexpr int kChildBoundMs = 120000;   // a child that never paints is ended after this

int64_t MonotonicNs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// In the child: two moments of the main window, written to the report pipe as they happen.
class FirstPaintReporter : public QObject {
protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        const auto type = event->type();
        if ((type != QEvent::Show && type != QEvent::Paint) || !object->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(object);
        if (!qobject_cast<CLumarkDlg*>(widget->window())) return false;
        if (type == QEvent::Show && !shown_ && widget->isWindow()) {
            shown_ = true;
            Report('S');
        } else if (type == QEvent::Paint) {
            Report('P');
            ::_exit(0);  // measured: nothing of the program runs on
        }
        return false;
    }

private:
    static void Report(char what) {
        char line[32];
        const int n = std::snprintf(line, sizeof line, "%c %lld\n", what, static_cast<long long>(MonotonicNs()));
        [[maybe_unused]] const ssize_t w = ::write(kReportFd, line, static_cast<size_t>(n));
    }
    bool shown_ = false;
};

int ChildMain() {
    std::signal(SIGPIPE, SIG_IGN);
    int argc = 1;
    char name[] = "tessaly";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    FirstPaintReporter reporter;
    application.installEventFilter(&reporter);
    InitLumarkResources();
    CLumarkApp app;
    app.InitInstance();
    return 1;  // the window was closed without a paint
}

benchworld::Terminals& World() {
    static benchworld::Terminals world;
    return world;
}

std::string g_self;

// One start of the program: the times of its first show and first paint after the start, in ms.
bool StartOnce(double* shownMs, double* paintMs, std::string* error) {
    int report[2];
    if (::pipe(report) != 0) {
        *error = "pipe failed";
        return false;
    }
    const int64_t t0 = MonotonicNs();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(report[0]);
        if (report[1] != kReportFd) {
            ::dup2(report[1], kReportFd);
            ::close(report[1]);
        }
        char* argv[] = {const_cast<char*>(g_self.c_str()), const_cast<char*>(kChildRole), nullptr};
        ::execve(argv[0], argv, environ);
        ::_exit(127);
    }
    ::close(report[1]);
    std::string text;
    const int64_t deadline = t0 + int64_t{kChildBoundMs} * 1000000;
    char buffer[256];
    while (text.find('P') == std::string::npos) {
        const int64_t left = (deadline - MonotonicNs()) / 1000000;
        if (left <= 0) break;
        pollfd p{report[0], POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        const ssize_t n = ::read(report[0], buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(report[0]);
    if (pid > 0 && text.find('P') == std::string::npos) ::kill(pid, SIGKILL);  // our own child, by its id
    int status = 0;
    while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    long long shown = 0, painted = 0;
    const size_t s = text.find('S'), p = text.find('P');
    if (pid < 0 || p == std::string::npos || std::sscanf(text.c_str() + p, "P %lld", &painted) != 1) {
        *error = "the program's window was not painted";
        return false;
    }
    if (s != std::string::npos) std::sscanf(text.c_str() + s, "S %lld", &shown);
    *shownMs = shown ? static_cast<double>(shown - t0) / 1e6 : -1.0;
    *paintMs = static_cast<double>(painted - t0) / 1e6;
    return true;
}

void BM_StartToFirstPaint(benchmark::State& state) {
    std::string error;
    if (!World().Serve(static_cast<int>(state.range(0)), &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        double shown = 0, painted = 0;
        if (!StartOnce(&shown, &painted, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        state.counters["window_shown_ms"] = shown;
        state.counters["first_paint_ms"] = painted;
    }
}
BENCHMARK(BM_StartToFirstPaint)
    ->Arg(50)->Arg(250)->Arg(1000)->Arg(4096)
    ->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], kChildRole) == 0) return ChildMain();
    std::signal(SIGPIPE, SIG_IGN);
    char self[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 1;
    g_self.assign(self, static_cast<size_t>(n));
    std::string error;
    if (!World().Start(&error)) {
        std::printf("bench_startup: %s\n", error.c_str());
        return 1;
    }
    // The program's log (its standard error) goes to a file, as in a desktop session.
    const char* tmp = std::getenv("TMPDIR");
    const std::string logPath = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench_startup.log";
    benchworld::ProductionLog log;
    if (!log.Open(logPath, &error)) {
        std::printf("bench_startup: %s\n", error.c_str());
        return 1;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    usleep(200 * 1000);  // links up
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("log: %s\n", logPath.c_str());
    return 0;
}
