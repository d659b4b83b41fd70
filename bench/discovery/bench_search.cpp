// The main window's search as the user waits for it: from the click on "&Suchen" to the list
// painted with its rows (LAN and USB discovery, configured ports, the rows filled and drawn).
// Counters: rows, wall_ms, cpu_ms (all threads), cpu_pct, after_last_new_ms (the painted list after
// the last answer of a terminal not seen before), log_kb.
#include <QApplication>
#include <QEvent>
#include <QPushButton>
#include <QThread>
#include <QTreeWidget>

#include "bench/discovery/bench_discovery.h"
#include "manager/clumarkdlg.h"
#include "manager/lumarkresources.h"

namespace {

using namespace benchdiscovery;

QApplication& App() {
    static int argc = 1;
    static char name[] = "bench_discovery";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        auto* a = new QApplication(argc, argv);
        InitLumarkResources();
        return a;
    }();
    return *app;
}

class PaintWatch : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted = true;
        return false;
    }
};

// Runs the event loop until done() holds (checked after each round) or ms pass.
template <typename Done>
bool Pump(Done done, int ms) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < until) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        if (done()) return true;
        QThread::msleep(1);
    }
    return false;
}

void BM_SearchToPaintedList(benchmark::State& state) {
    if (!Serve(state)) return;
    App();
    CLumarkDlg dlg;
    QTreeWidget* list = dlg.TerminalList();
    PaintWatch watch;
    list->viewport()->installEventFilter(&watch);
    dlg.show();
    // The window's own first search runs first; the measured ones follow.
    if (!Pump([&] { return list->isEnabled() && watch.painted; }, 120000)) {
        state.SkipWithError("the first search did not end");
        return;
    }
    auto* search = dlg.findChild<QPushButton*>(QStringLiteral("1001"));
    for (auto _ : state) {
        const long log0 = Log().Reset();
        watch.painted = false;
        const double cpu0 = benchworld::ProcessCpuMs();
        const auto t0 = Clock::now();
        search->click();  // the search blocks the window until it is over, as in the program
        const bool painted = Pump([&] { return watch.painted; }, 10000);
        const auto t1 = Clock::now();
        const double cpu = benchworld::ProcessCpuMs() - cpu0;
        if (!painted) {
            state.SkipWithError("the list was not painted after the search");
            break;
        }
        const auto lastNew = Log().LastNewTerminal();
        const double wall = Ms(t1 - t0);
        state.counters["rows"] = list->topLevelItemCount();
        state.counters["wall_ms"] = wall;
        state.counters["cpu_ms"] = cpu;
        state.counters["cpu_pct"] = wall > 0 ? 100.0 * cpu / wall : 0.0;
        state.counters["after_last_new_ms"] = lastNew == Clock::time_point{} ? -1.0 : Ms(t1 - lastNew);
        state.counters["log_kb"] = static_cast<double>(Log().Reset() - log0) / 1024.0;
    }
}
BENCHMARK(BM_SearchToPaintedList)
    ->Arg(50)->Arg(250)->Arg(1000)->Arg(4096)
    ->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
