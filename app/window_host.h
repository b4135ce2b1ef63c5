// The conversion driver's host for the window. The driver runs on a worker thread; every prompt runs on the
// window's thread while the worker waits for the answer, and progress reaches the bar through queued calls,
// so the window keeps painting and answering throughout.
#pragma once

#include "conversion/driver.h"

class QProgressBar;
class QWidget;

namespace pictavo {

class WindowDialogs;

class WindowConversionHost : public ConversionHost {
public:
    // All three outlive the conversion.
    WindowConversionHost(QWidget* window, WindowDialogs& dialogs, QProgressBar* bar);

    std::optional<std::filesystem::path> ChooseFolder() override;
    bool AskYesNo(const std::string& question) override;
    void OpenPath(const std::filesystem::path& path) override;
    void Progress(int position, int maximum, bool visible) override;
    void ReportError(const std::string& message) override;
    void Warn(const std::string& message) override;
    void RefuseCollisions(const std::vector<OutputCollision>& collisions) override;
    bool ConfirmReplace(const std::vector<std::filesystem::path>& existing) override;

private:
    QWidget* window_;
    WindowDialogs& dialogs_;
    QProgressBar* bar_;
};

// The folder browser's caption.
inline constexpr char16_t kSelectPathCaption[] = u"Select path:";

} // namespace pictavo
