/*
 * Connects the conversion driver, which runs on a worker thread, to the window. Each question or
 * message is posted to the window's thread and passed through the PromptGate, and the worker
 * blocks on a promise until the answer is set. Progress updates are posted to the bar as queued
 * calls that nobody waits for. The gate shows one prompt at a time: while it is held, prompts
 * queue, and on release they run in order, or are declined once the window is closing. Questions
 * have a closing answer (no folder, No); messages and opening a path have none, so they still
 * happen while closing.
 */
#include "app/window_host.h"

#include "app/image_info.h"
#include "app/window_dialogs.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>
#include <QProgressBar>
#include <QStringList>
#include <QThread>
#include <QUrl>
#include <QWidget>

#include <future>
#include <type_traits>

namespace pictavo {

namespace {

// Runs the prompt `work` on the window's thread through the gate and waits for its answer; `whenClosing` is
// the answer when the window is closing (a message has none and is shown anyway).
template <typename Work, typename Result = std::invoke_result_t<Work>>
Result Prompt(QObject* window, PromptGate& gate, Work work, std::function<Result()> whenClosing = {}) {
    // The lambdas below capture this promise by reference; they are run on the window's thread
    // while the calling thread stays blocked in get() at the end.
    std::promise<Result> answer;
    auto ask = [&] {
        if constexpr (std::is_void_v<Result>) {
            work();
            answer.set_value();
        } else {
            answer.set_value(work());
        }
    };
    auto decline = [&] {
        if (!whenClosing) return ask();
        if constexpr (std::is_void_v<Result>) answer.set_value();
        else answer.set_value(whenClosing());
    };
    auto run = [&] { gate.Run(ask, decline); };
    // On the window's thread the gate is entered directly; from the worker the call is posted as a
    // queued call to the window's event loop, and the worker then waits.
    if (QThread::currentThread() == window->thread()) run();
    else QMetaObject::invokeMethod(window, run, Qt::QueuedConnection);
    // Returns only once ask or decline has set the value; a prompt queued by a held gate keeps the
    // caller waiting until Release runs it.
    return answer.get_future().get();
}

QString FromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

QString FromPath(const std::filesystem::path& path) {
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

} // namespace

// Closing is checked before the hold, so once closing no prompt is queued; each is declined at
// once.
void PromptGate::Run(std::function<void()> ask, std::function<void()> decline) {
    if (closing_) decline();
    else if (held_) waiting_.append({std::move(ask), std::move(decline)});
    else ask();
}

// closing_ only ever turns true here; a later Release(false) keeps it, and only Reset clears it.
void PromptGate::Release(bool closing) {
    held_ = false;
    closing_ = closing_ || closing;
    // One at a time still: each may itself be a modal loop in which another prompt arrives.
    while (!waiting_.isEmpty() && !held_) {
        // Each pair is removed before it runs, so a Release nested inside that prompt does not run
        // it a second time.
        auto [ask, decline] = waiting_.takeFirst();
        if (closing_) decline();
        else ask();
    }
}

WindowConversionHost::WindowConversionHost(QWidget* window, WindowDialogs& dialogs, QProgressBar* bar,
                                           PromptGate& gate)
    : window_(window), dialogs_(dialogs), bar_(bar), gate_(gate) {}

std::optional<std::filesystem::path> WindowConversionHost::ChooseFolder() {
    // A folder that takes no files is said at once, not after every page is converted, and asked for again.
    for (;;) {
        const std::optional<QString> folder = Prompt(
            window_, gate_,
            [this] { return dialogs_.ChooseFolder(window_, QString::fromUtf16(kSelectPathCaption)); },
            std::function<std::optional<QString>()>([] { return std::optional<QString>(); }));
        // An empty answer is a cancelled browser, or the closing answer when the window is
        // closing.
        if (!folder) return std::nullopt;
        const std::filesystem::path path = ToPath(*folder);
        const std::string problem = FolderWriteProblem(path);
        // An empty problem text means the folder can take the files.
        if (problem.empty()) return path;
        const QString text = QCoreApplication::translate("pictavo::WindowConversionHost",
                                                         "No PDF file can be written in the folder %1: %2.\n"
                                                         "Choose another folder.")
                                 .arg(*folder, FromUtf8(problem));
        // The alert is waited for before the browser opens again.
        Prompt(window_, gate_, [&] { dialogs_.ShowAlert(window_, text); });
    }
}

bool WindowConversionHost::AskYesNo(const std::string& question) {
    // While closing, the answer is false and no dialog is shown.
    return Prompt(
        window_, gate_, [&] { return dialogs_.AskYesNo(window_, FromUtf8(question)); },
        std::function<bool()>([] { return false; }));
}

void WindowConversionHost::OpenPath(const std::filesystem::path& path) {
    // Goes through the gate like a message, so it waits behind a held question; with no closing
    // answer it is still done while closing.
    Prompt(window_, gate_, [&] { dialogs_.OpenUrl(QUrl::fromLocalFile(FromPath(path))); });
}

void WindowConversionHost::Progress(int position, int maximum, bool visible) {
    // The pointer is copied so the posted call captures only the bar, not this host.
    QProgressBar* bar = bar_;
    // Not waited for: the worker goes on at once, and the posted calls run in order on the bar's
    // thread.
    QMetaObject::invokeMethod(
        bar,
        [bar, position, maximum, visible] {
            // A negative maximum becomes 0; a range of 0 to 0 makes QProgressBar show a busy
            // indicator instead of a percentage.
            bar->setRange(0, std::max(0, maximum));
            bar->setValue(position);
            bar->setVisible(visible);
        },
        Qt::QueuedConnection);
}

void WindowConversionHost::ReportError(const std::string& message) {
    Prompt(window_, gate_, [&] { dialogs_.ShowError(window_, FromUtf8(message)); });
}

void WindowConversionHost::RefuseCollisions(const std::vector<OutputCollision>& collisions) {
    QString text = QCoreApplication::translate(
        "pictavo::WindowConversionHost",
        "These pictures would give PDF files of the same name, one replacing the other, so nothing was "
        "converted:");
    for (const OutputCollision& collision : collisions) {
        QStringList inputs;
        for (const std::string& input : collision.inputs) inputs << FromUtf8(input);
        // One line per collision: the shared PDF name without its folder, then every input that
        // maps to it, as in "a.pdf: a.jpg, a.png".
        text += QLatin1Char('\n') + FromPath(collision.path.filename()) + QStringLiteral(": ") +
                inputs.join(QStringLiteral(", "));
    }
    text += QLatin1Char('\n') +
            QCoreApplication::translate("pictavo::WindowConversionHost",
                                        "Rename one of them or convert them in separate runs.");
    Prompt(window_, gate_, [&] { dialogs_.ShowAlert(window_, text); });
}

bool WindowConversionHost::ConfirmReplace(const std::vector<std::filesystem::path>& existing) {
    // At most this many file names are listed, so the dialog stays a readable size.
    constexpr std::size_t kListed = 10;
    const int count = static_cast<int>(existing.size());
    QString text = QCoreApplication::translate(
        "pictavo::WindowConversionHost", "%n PDF file(s) in the chosen folder would be replaced:", "", count);
    for (std::size_t i = 0; i < existing.size() && i < kListed; ++i)
        text += QLatin1Char('\n') + FromPath(existing[i].filename());
    // For 13 files, ten names are listed and then "and 3 more".
    if (existing.size() > kListed)
        text += QLatin1Char('\n') +
                QCoreApplication::translate("pictavo::WindowConversionHost", "and %1 more")
                    .arg(existing.size() - kListed);
    // While closing, the answer is false, so nothing is replaced.
    return Prompt(
        window_, gate_, [&] { return dialogs_.AskReplace(window_, text); },
        std::function<bool()>([] { return false; }));
}

void WindowConversionHost::Warn(const std::string& message) {
    Prompt(window_, gate_, [&] { dialogs_.ShowWarning(window_, FromUtf8(message)); });
}

} // namespace pictavo
