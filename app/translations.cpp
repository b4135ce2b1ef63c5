/*
 * Installs up to two translators for the system locale: Qt's qtbase one from Qt's translation
 * folder, and the program's own from the first of TranslationFolders that yields a file.
 * Translators that load are owned by the application; the others are deleted.
 */
#include "app/translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace pictavo {

QStringList TranslationFolders(const QString& programFolder) {
    const QDir folder(programFolder);
    // cleanPath resolves the "..", so the installed folder is a plain path.
    return {folder.filePath(QStringLiteral("translations")),
            QDir::cleanPath(folder.filePath(QStringLiteral("../share/pictavo/translations")))};
}

QString InstallTranslations(QCoreApplication& app, const QString& programFolder) {
    const QLocale locale = QLocale::system();
    // QTranslator::load tries each of the locale's UI languages in turn (de_AT, then de ...).
    auto* qt = new QTranslator(&app);
    if (qt->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt);
    else
        delete qt;
    for (const QString& folder : TranslationFolders(programFolder)) {
        auto* own = new QTranslator(&app);
        if (own->load(locale, QStringLiteral("pictavo"), QStringLiteral("_"), folder)) {
            QCoreApplication::installTranslator(own);
            // The build folder is tried first, and the first hit wins.
            return own->filePath();
        }
        delete own;
    }
    return {};
}

} // namespace pictavo
