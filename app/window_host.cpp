#include "app/window_host.h"

#include "app/image_info.h"
#include "app/window_dialogs.h"

#include <QFile>
#include <QMetaObject>
#include <QProgressBar>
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

void WindowConversionHost::Warn(const std::string& message) {
    OnThreadOf(window_, [&] { dialogs_.ShowWarning(window_, FromUtf8(message)); });
}

} // namespace pictavo
