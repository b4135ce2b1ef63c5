// A hidden start-up mode that takes the help file's pictures from the real program: the window loads the
// given files, previews the one with the most pages, then grabs itself and each dialog into PNG files in a
// folder and quits. Asked for with "--screenshots DIR FILE..." or PICTAVO_SCREENSHOTS=DIR.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace pictavo {

class TForm1;

struct ScreenshotJob {
    QString folder;
    QStringList files;
};

std::optional<ScreenshotJob> ScreenshotJobFrom(const QStringList& arguments);

// Starts the job on the running event loop; the application quits when it is done (exit code 1 when a
// picture could not be written).
void StartScreenshots(TForm1& window, const ScreenshotJob& job);

} // namespace pictavo
