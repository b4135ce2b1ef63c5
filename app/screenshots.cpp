/*
 * Runs the hidden screenshot mode from the event loop. ScreenshotJobFrom reads a folder and files
 * from the arguments or the environment, and StartScreenshots loads the files and queues steps on
 * a ScreenshotRunner. The runner runs the steps strictly one after another, each when its test
 * passes (or the time-out ends) plus a settle delay, and it exits the application when the queue
 * is empty.
 */
#include "app/screenshots.h"

#include "app/UnitAbout.h"
#include "app/UnitMain.h"
#include "app/thumbnail_view.h"
#include "conversion/version.h"
#include "settings/UnitOutput.h"
#include "settings/UnitSettings.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

#include <cstdio>
#include <deque>
#include <functional>

namespace pictavo {

namespace {

// A step's test is run every 50 ms; after 60000 ms of waiting the step acts anyway.
constexpr int kPollMs = 50;
constexpr int kSettleMs = 400; // lets one-shot reloads and layouts finish before a grab
constexpr int kTimeoutMs = 60000;

// Lower case, each run of other characters becomes one dash, and a dash at either end is dropped:
// " PDF / TIFF " gives "-pdf-tiff-", then "pdf-tiff".
QString Slug(const QString& text) {
    QString slug = text.toLower().replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("-"));
    return slug.remove(QRegularExpression(QStringLiteral("^-|-$")));
}

// Steps run one after another from the event loop: each waits until it is ready (or the time-out), then a
// moment more, then acts.
class ScreenshotRunner : public QObject {
public:
    ScreenshotRunner(TForm1& window, ScreenshotJob job) : QObject(&window), window_(window), job_(std::move(job)) {}

    void Then(std::function<bool()> ready, std::function<void()> action) {
        steps_.push_back({std::move(ready), std::move(action)});
    }
    void Then(std::function<void()> action) {
        Then([] { return true; }, std::move(action));
    }
    void Start() { QTimer::singleShot(kPollMs, this, [this] { Poll(); }); }

    // Each written path is printed and flushed on stdout at once; a failed write only sets the
    // exit code to 1, and the later steps still run.
    void Save(QWidget* widget, const QString& name) {
        const QString path = QDir(job_.folder).filePath(name + QStringLiteral(".png"));
        if (widget->grab().save(path)) {
            std::printf("%s\n", qPrintable(path));
            std::fflush(stdout);
        }
        else failed_ = true;
    }
    void Show(QDialog* dialog) {
        dialog->move(TForm1::CenteredPosition(window_.frameGeometry(), dialog->frameGeometry().size()));
        dialog->show();
    }
    int ExitCode() const { return failed_ ? 1 : 0; }

private:
    struct Step {
        std::function<bool()> ready;
        std::function<void()> action;
    };
    // Only one timer is pending at a time, so steps never overlap. The step is popped and its wait
    // reset before its action runs, and the direct Poll afterwards starts polling the next step or
    // quits.
    void Poll() {
        if (steps_.empty()) {
            QApplication::exit(ExitCode());
            return;
        }
        if (!steps_.front().ready() && waited_ < kTimeoutMs) {
            waited_ += kPollMs;
            QTimer::singleShot(kPollMs, this, [this] { Poll(); });
            return;
        }
        QTimer::singleShot(kSettleMs, this, [this] {
            const Step step = std::move(steps_.front());
            steps_.pop_front();
            waited_ = 0;
            step.action();
            Poll();
        });
    }

    TForm1& window_;
    ScreenshotJob job_;
    std::deque<Step> steps_;
    int waited_ = 0;
    bool failed_ = false;
};

// With no slots VisibleRange gives -1, -1, the loop does not run, and only the pending count
// decides.
bool VisibleThumbnailsReady(const ThumbnailView& view) {
    const auto [first, last] = view.VisibleRange();
    for (int i = first; i >= 0 && i <= last; ++i)
        if (!view.IsImageReady(i)) return false;
    return view.PendingLoads() == 0;
}

} // namespace

// ["prog", "--screenshots", "out", "a.tif"] gives folder "out" and files ["a.tif"]. A flag with
// nothing after it falls through to the variable, where every argument but the program's name is a
// file.
std::optional<ScreenshotJob> ScreenshotJobFrom(const QStringList& arguments) {
    ScreenshotJob job;
    const int at = arguments.indexOf(QStringLiteral("--screenshots"));
    if (at >= 0 && at + 1 < arguments.size()) {
        job.folder = arguments.at(at + 1);
        job.files = arguments.mid(at + 2);
    } else if (qEnvironmentVariableIsSet("PICTAVO_SCREENSHOTS")) {
        job.folder = qEnvironmentVariable("PICTAVO_SCREENSHOTS");
        job.files = arguments.mid(1);
    } else {
        return std::nullopt;
    }
    return job;
}

void StartScreenshots(TForm1& window, const ScreenshotJob& job) {
    QDir().mkpath(job.folder);
    auto* run = new ScreenshotRunner(window, job);
    TForm1* w = &window;
    w->AddFiles(job.files);

    // Picks the row with the highest Pages value; ties keep the earliest row, and when no row
    // shows more than 0 pages nothing is selected.
    run->Then([w] { return w->PendingRowCount() == 0; }, [w] {
        // Preview the file with the most pages.
        int best = -1, most = 0;
        for (int row = 0; row < w->ListView1->rowCount(); ++row) {
            const int pages = w->ListView1->item(row, TForm1::ColumnPages)->text().toInt();
            if (pages > most) most = pages, best = row;
        }
        if (best < 0) return;
        w->ListView1->selectRow(best);
        w->SelectItem();
    });
    run->Then([w] { return VisibleThumbnailsReady(*w->ImagingMView2); }, [run, w] {
        run->Save(w, QStringLiteral("main-window"));
    });
    if (TForm2* form2 = w->Form2()) {
        // Showing and grabbing are separate steps, so the settle delay falls between them.
        run->Then([run, form2] { run->Show(form2); });
        run->Then([run, form2] {
            run->Save(form2, QStringLiteral("page-image-settings"));
            form2->hide();
        });
    }
    if (TForm3* form3 = w->Form3()) {
        run->Then([run, form3] {
            form3->RequestReloadAll();
            run->Show(form3);
        });
        QTabWidget* tabs = form3->PageControl1;
        for (int page = 0; tabs && page < tabs->count(); ++page) {
            // Two steps per tab, with page captured by value. A tab "Output folder" slugs to
            // "output-folder", loses its "output-" and is saved as "output-folder".
            run->Then([tabs, page] { tabs->setCurrentIndex(page); });
            run->Then([run, form3, tabs, page] {
                const QString name = Slug(tabs->tabText(page)).remove(QRegularExpression(QStringLiteral("^output-")));
                run->Save(form3, QStringLiteral("output-") + name);
            });
        }
        run->Then([form3] { form3->hide(); });
    }
    if (TForm5* form5 = w->Form5()) {
        run->Then([run, form5] {
            // The build label is emptied before the dialog is shown.
            form5->LabelVersion->setText(QStringLiteral("Version %1").arg(QLatin1String(kPictavoVersion)));
            form5->LabelBuild->setText(QString());
            run->Show(form5);
        });
        run->Then([run, form5] {
            run->Save(form5, QStringLiteral("about"));
            form5->hide();
        });
    }
    run->Start();
}

} // namespace pictavo
