// The conversion driver's host for the window. The driver runs on a worker thread; every prompt runs on the
// window's thread while the worker waits for the answer, and progress reaches the bar through queued calls,
// so the window keeps painting and answering throughout.
#pragma once

#include "conversion/driver.h"

#include <QList>

#include <functional>

class QProgressBar;
class QWidget;

namespace pictavo {

class WindowDialogs;

// One question at a time: while the window asks one of its own (closing while converting), the conversion's
// prompts wait for the answer; once the window is closing, its questions are answered No unseen. Used on the
// window's thread only.
class PromptGate {
public:
    void Hold() { held_ = true; }
    // Ends the hold; the waiting prompts are shown now, or declined when `closing`.
    void Release(bool closing);
    bool Closing() const { return closing_; }
    // A new conversion: the window is not closing (a close that was refused later leaves it open).
    void Reset() { closing_ = false; }
    int Waiting() const { return static_cast<int>(waiting_.size()); }
    // Runs `ask`, or `decline` when closing, or keeps both until the hold ends.
    void Run(std::function<void()> ask, std::function<void()> decline);

private:
    bool held_ = false;
    bool closing_ = false;
    QList<std::pair<std::function<void()>, std::function<void()>>> waiting_;
};

class WindowConversionHost : public ConversionHost {
public:
    // All four outlive the conversion.
    WindowConversionHost(QWidget* window, WindowDialogs& dialogs, QProgressBar* bar, PromptGate& gate);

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
    PromptGate& gate_;
};

// The folder browser's caption.
inline constexpr char16_t kSelectPathCaption[] = u"Select path:";

} // namespace pictavo
