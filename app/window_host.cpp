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

#include <type_traits>

namespace pictavo {

namespace {

// Runs `work` on the thread of `context` and waits for it; directly when already there.
template <typename Work>
auto OnThreadOf(QObject* context, Work work) {
    using Result = std::invoke_result_t<Work>;
    if (QThread::currentThread() == context->thread()) return work();
    if constexpr (std::is_void_v<Result>) {
        QMetaObject::invokeMethod(context, work, Qt::BlockingQueuedConnection);
    } else {
        Result result{};
        QMetaObject::invokeMethod(context, [&] { result = work(); }, Qt::BlockingQueuedConnection);
        return result;
    }
}

QString FromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

QString FromPath(const std::filesystem::path& path) {
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

} // namespace

WindowConversionHost::WindowConversionHost(QWidget* window, WindowDialogs& dialogs, QProgressBar* bar)
    : window_(window), dialogs_(dialogs), bar_(bar) {}

std::optional<std::filesystem::path> WindowConversionHost::ChooseFolder() {
    const std::optional<QString> folder = OnThreadOf(
        window_, [this] { return dialogs_.ChooseFolder(window_, QString::fromUtf16(kSelectPathCaption)); });
    if (!folder) return std::nullopt;
    return ToPath(*folder);
}

bool WindowConversionHost::AskYesNo(const std::string& question) {
    return OnThreadOf(window_, [&] { return dialogs_.AskYesNo(window_, FromUtf8(question)); });
}

void WindowConversionHost::OpenPath(const std::filesystem::path& path) {
    OnThreadOf(window_, [&] { dialogs_.OpenUrl(QUrl::fromLocalFile(FromPath(path))); });
}

void WindowConversionHost::Progress(int position, int maximum, bool visible) {
    QProgressBar* bar = bar_;
    QMetaObject::invokeMethod(
        bar,
        [bar, position, maximum, visible] {
            bar->setRange(0, std::max(0, maximum));
            bar->setValue(position);
            bar->setVisible(visible);
        },
        Qt::QueuedConnection);
}

void WindowConversionHost::ReportError(const std::string& message) {
    OnThreadOf(window_, [&] { dialogs_.ShowError(window_, FromUtf8(message)); });
}

void WindowConversionHost::RefuseCollisions(const std::vector<OutputCollision>& collisions) {
    QString text = QCoreApplication::translate(
        "pictavo::WindowConversionHost",
        "These pictures would give PDF files of the same name, one replacing the other, so nothing was "
        "converted:");
    for (const OutputCollision& collision : collisions) {
        QStringList inputs;
        for (const std::string& input : collision.inputs) inputs << FromUtf8(input);
        text += QLatin1Char('\n') + FromPath(collision.path.filename()) + QStringLiteral(": ") +
                inputs.join(QStringLiteral(", "));
    }
    text += QLatin1Char('\n') +
            QCoreApplication::translate("pictavo::WindowConversionHost",
                                        "Rename one of them or convert them in separate runs.");
    OnThreadOf(window_, [&] { dialogs_.ShowAlert(window_, text); });
}

bool WindowConversionHost::ConfirmReplace(const std::vector<std::filesystem::path>& existing) {
    constexpr std::size_t kListed = 10;
    const int count = static_cast<int>(existing.size());
    QString text = QCoreApplication::translate(
        "pictavo::WindowConversionHost", "%n PDF file(s) in the chosen folder would be replaced:", "", count);
    for (std::size_t i = 0; i < existing.size() && i < kListed; ++i)
        text += QLatin1Char('\n') + FromPath(existing[i].filename());
    if (existing.size() > kListed)
        text += QLatin1Char('\n') +
                QCoreApplication::translate("pictavo::WindowConversionHost", "and %1 more")
                    .arg(existing.size() - kListed);
    return OnThreadOf(window_, [&] { return dialogs_.AskReplace(window_, text); });
}

void WindowConversionHost::Warn(const std::string& message) {
    OnThreadOf(window_, [&] { dialogs_.ShowWarning(window_, FromUtf8(message)); });
}

} // namespace pictavo
