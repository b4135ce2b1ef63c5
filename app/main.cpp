// pictavo [FILE|FOLDER...]: the window, with the given files (and the pictures of the given folders) in its
// list. The forms are made once, in the order main window, page and image settings, output settings, About
// box, and live until the program ends.
#include "app/UnitAbout.h"
#include "app/UnitMain.h"
#include "app/dropped_files.h"
#include "app/screenshots.h"
#include "app/translations.h"
#include "conversion/version.h"
#include "conversion/process_memory.h"
#include "platform/temp/temp_folder.h"
#include "settings/UnitOutput.h"
#include "platform/imaging/imaging.h"
#include "settings/UnitSettings.h"

#include <QApplication>
#include <QScreen>

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kUsage =
    "Usage: pictavo [FILE|FOLDER...]\n"
    "\n"
    "Opens the Pictavo Converter window, with the given picture files, and the pictures directly inside the\n"
    "given folders, in its list. Everything else is done in the window; pictavo-convert does the same\n"
    "conversions without one.\n"
    "\n"
    "Options:\n"
    "  --                         the arguments after it are files, even when they start with '-'\n"
    "  -h, --help                 show this text and exit\n"
    "  --version                  show the version and exit\n"
    "\n"
    "The window speaks the language of the system locale (LANGUAGE, LC_ALL, LC_MESSAGES, LANG) where it has\n"
    "a translation (German, French, Spanish), English otherwise.\n";

} // namespace

int main(int argc, char** argv) {
    using namespace pictavo;
    // Answered before a window system is needed, so that these work on a text console too.
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("pictavo %s\n", kPictavoVersion);
            return 0;
        }
    }
    KeepLargeBuffersOutOfTheHeap();
    // Scanned pages of a window that was killed stay private, but not for ever.
    RemoveStalePrivateTempFolders();
    imaging::InstallIccProfileCheck();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pictavo Converter"));
    InstallTranslations(app, QApplication::applicationDirPath());

    TForm1 form1;
    auto* form2 = new TForm2(&form1);
    auto* form3 = new TForm3(&form1);
    auto* form5 = new TForm5(&form1);
    form1.AttachForms(form2, form3, form5);

    form1.FitToScreen();
    form1.show();

    const QStringList arguments = QApplication::arguments();
    if (const auto job = ScreenshotJobFrom(arguments))
        StartScreenshots(form1, *job);
    else
        form1.AddFiles(ArgumentPaths(arguments.mid(1)));
    return app.exec();
}
