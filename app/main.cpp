// pictavo [FILE|FOLDER...]: the window, with the given files (and the pictures of the given folders) in its
// list. The forms are made once, in the order main window, page and image settings, output settings, About
// box, and live until the program ends.
#include "app/UnitAbout.h"
#include "app/UnitMain.h"
#include "app/dropped_files.h"
#include "app/screenshots.h"
#include "conversion/process_memory.h"
#include "settings/UnitOutput.h"
#include "settings/UnitSettings.h"

#include <QApplication>
#include <QScreen>

int main(int argc, char** argv) {
    using namespace pictavo;
    KeepLargeBuffersOutOfTheHeap();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pictavo Converter"));

    TForm1 form1;
    auto* form2 = new TForm2(&form1);
    auto* form3 = new TForm3(&form1);
    auto* form5 = new TForm5(&form1);
    form1.AttachForms(form2, form3, form5);

    if (const QScreen* screen = form1.screen())
        form1.move(screen->availableGeometry().center() - form1.rect().center());
    form1.show();

    const QStringList arguments = QApplication::arguments();
    if (const auto job = ScreenshotJobFrom(arguments))
        StartScreenshots(form1, *job);
    else
        form1.AddFiles(ArgumentPaths(arguments.mid(1)));
    return app.exec();
}
