// The window in the user's language: QLocale::system() (LANGUAGE, LC_ALL, LC_MESSAGES, LANG) picks the
// translation; English, the language of the sources, needs none and is what shows when none fits.
#pragma once

#include <QString>
#include <QStringList>

class QCoreApplication;

namespace pictavo {

// Where pictavo_<lang>.qm is looked for: beside the program (a build) and in ../share/pictavo/translations
// from its folder (installed).
QStringList TranslationFolders(const QString& programFolder);

// Installs the program's translation for the system locale, and Qt's own one for the standard buttons and
// dialogs where it is installed. Returns the file of the program's translation, empty when none was loaded.
QString InstallTranslations(QCoreApplication& app, const QString& programFolder);

} // namespace pictavo
