// The window with 500 real photos added at once, offscreen: the worst stall of its event loop, as the longest
// gap between ticks of a 10 ms timer, from the moment the files are added until every row is filled, against
// the 100 ms a user notices. A row is clicked while the files are read, so a preview decodes meanwhile.
#include "bench.h"

#include "app/UnitMain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sched.h>
#include <unistd.h>

namespace pictavo::bench {
namespace {

constexpr int kFiles = 500;
constexpr int kTickMs = 10;
constexpr double kStallBoundMs = 100;
constexpr int kRuns = 3;
constexpr int kTimeOutMs = 300000;

// CPU time of the calling thread, in ms.
double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

struct FillRun {
    double worstGapMs = 0;
    double worstGapBusyMs = 0; // of it, the window's thread at work (the rest it waited for a core)
    double addReturnedMs = 0;  // AddFiles itself, on the window's thread
    double filledSeconds = 0;
    int rowsAtOnce = 0;
    bool settled = false;
};

FillRun FillWindow(const QStringList& paths) {
    TForm1 form;
    form.show();
    QCoreApplication::processEvents();

    FillRun run;
    QElapsedTimer clock;
    qint64 lastTick = 0, addedAt = 0;
    double lastCpu = ThreadCpuMs();
    const auto gap = [&](qint64 now) {
        const double cpu = ThreadCpuMs();
        if ((now - lastTick) / 1e6 > run.worstGapMs) {
            run.worstGapMs = (now - lastTick) / 1e6;
            run.worstGapBusyMs = cpu - lastCpu;
        }
        lastTick = now;
        lastCpu = cpu;
    };
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(kTickMs);
    QObject::connect(&tick, &QTimer::timeout, [&] { gap(clock.nsecsElapsed()); });

    QEventLoop loop;
    QObject::connect(&form, &TForm1::rowsSettled, &loop, [&] {
        const qint64 now = clock.nsecsElapsed();
        gap(now); // a stall at the very end counts too
        run.settled = true;
        run.filledSeconds = (now - addedAt) / 1e9;
        loop.quit();
    });
    QTimer::singleShot(kTimeOutMs, &loop, &QEventLoop::quit);
    QTimer::singleShot(5 * kTickMs, &form, [&] {
        addedAt = clock.nsecsElapsed();
        form.AddFiles(paths);
        run.addReturnedMs = (clock.nsecsElapsed() - addedAt) / 1e6;
        run.rowsAtOnce = form.ListView1->rowCount();
    });
    QTimer::singleShot(30 * kTickMs, &form, [&] {
        form.ListView1->selectRow(3);
        form.ListView1Click();
    });
    clock.start();
    lastCpu = ThreadCpuMs();
    tick.start();
    loop.exec();
    return run;
}

bool WindowWithManyPhotos() {
    const auto photos = Photos();
    if (photos.empty()) {
        std::printf("   no photos (bench/photos.sh failed)\n");
        return false;
    }
    QStringList paths;
    for (int i = 0; i < kFiles; ++i)
        paths << QString::fromStdString(photos[static_cast<std::size_t>(i) % photos.size()].string());

    // Every core, as a user's window has them: a benchmark before this one may have pinned the process.
    cpu_set_t every;
    CPU_ZERO(&every);
    for (long cpu = 0; cpu < sysconf(_SC_NPROCESSORS_CONF) && cpu < CPU_SETSIZE; ++cpu) CPU_SET(cpu, &every);
    sched_setaffinity(0, sizeof every, &every);

    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "pictavo-bench";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);

    std::printf("   %d photos (%zu distinct), %d ms ticks, %d runs\n", kFiles, photos.size(), kTickMs, kRuns);
    double worst = 0;
    bool ok = true;
    for (int i = 0; i < kRuns; ++i) {
        const FillRun run = FillWindow(paths);
        std::printf("   run %d: rows at once %d, AddFiles %.1f ms, all filled in %.2f s, worst stall %.1f ms "
                    "(window thread busy %.1f ms of it)\n",
                    i + 1, run.rowsAtOnce, run.addReturnedMs, run.filledSeconds, run.worstGapMs,
                    run.worstGapBusyMs);
        std::fflush(stdout);
        ok = ok && run.settled && run.rowsAtOnce == kFiles;
        worst = std::max(worst, run.worstGapMs);
    }
    std::printf("   worst event-loop stall %.1f ms (bound %.0f ms)\n", worst, kStallBoundMs);
    return ok && worst <= kStallBoundMs;
}

const Register reg("window: 500 photos added, worst event-loop stall", WindowWithManyPhotos);

} // namespace
} // namespace pictavo::bench
