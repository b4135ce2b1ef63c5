// The window in the language of the system locale: the same program run with LANG/LC_ALL set to German,
// French, Spanish or C (see CMakeLists.txt) loads the matching translation the way main() does, and the
// window and dialogs show it; English, the language of the sources, loads none.
#include "app/UnitAbout.h"
#include "app/UnitMain.h"
#include "app/open_filter.h"
#include "app/translations.h"
#include "settings/UnitOutput.h"
#include "settings/UnitSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLocale>
#include <QTabWidget>
#include <QToolButton>

#include <gtest/gtest.h>

namespace pictavo::test {
namespace {

struct Expected {
    const char* language; // QLocale::system()'s language, as its name starts
    const char* autoSettings;
    const char* landscape;
    const char* cancel;
    const char* allFilesFilter;
    const char* convert;
};

constexpr Expected kExpected[] = {
    {"de", "&Automatische Einstellungen", "Querformat", "Abbrechen", "Alle Dateien (*.*) (*.*)", "&Umwandeln"},
    {"fr", "Réglages &automatiques", "Paysage", "Annuler", "Tous les fichiers (*.*) (*.*)", "&Convertir"},
    {"es", "&Ajustes automáticos", "Horizontal", "Cancelar", "Todos los archivos (*.*) (*.*)", "Con&vertir"},
    {"C", "&Auto Settings", "Landscape", "Cancel", "All Files (*.*) (*.*)", "&Convert"},
};

const Expected& ForSystemLocale() {
    const QString name = QLocale::system().name();
    for (const Expected& e : kExpected)
        if (name.startsWith(QLatin1String(e.language))) return e;
    ADD_FAILURE() << "no expectation for the locale " << name.toStdString();
    return kExpected[3];
}

TEST(Translations, TheWindowAndDialogsSpeakTheSystemLanguage) {
    const Expected& e = ForSystemLocale();
    const QString loaded = InstallTranslations(*qApp, QStringLiteral(PICTAVO_APP_BINARY_DIR));
    if (std::string_view(e.language) == "C")
        EXPECT_TRUE(loaded.isEmpty()) << loaded.toStdString();
    else
        EXPECT_TRUE(loaded.endsWith(QStringLiteral("pictavo_%1.qm").arg(QLatin1String(e.language))))
            << loaded.toStdString();

    TForm1 form1;
    TForm2 form2;
    TForm3 form3;
    EXPECT_EQ(form1.CheckBoxAutoSettings->text(), QString::fromUtf8(e.autoSettings));
    EXPECT_EQ(form1.SpeedButtonConvert->text(), QString::fromUtf8(e.convert));
    EXPECT_EQ(form2.ComboBox3->itemText(1), QString::fromUtf8(e.landscape));
    EXPECT_EQ(form3.SpeedButton2->text(), QString::fromUtf8(e.cancel));
    EXPECT_EQ(OpenDialogNameFilters().at(1), QString::fromUtf8(e.allFilesFilter));
}

// Installed, the program in <prefix>/bin finds the translations in <prefix>/share/pictavo/translations, as
// make install and the package lay them out.
TEST(Translations, AreLookedForBesideTheProgramAndWhereInstalled) {
    EXPECT_EQ(TranslationFolders(QStringLiteral("/usr/bin")),
              QStringList({QStringLiteral("/usr/bin/translations"), QStringLiteral("/usr/share/pictavo/translations")}));
}

// The texts of page_image_settings.h reach lupdate only through the marks in UnitSettings.cpp: each one
// shown must have been marked, which the German translation (different from the English for all of them)
// tells.
TEST(Translations, EveryFixedTextOfTheSettingsIsMarked) {
    if (!QLocale::system().name().startsWith(QLatin1String("de"))) GTEST_SKIP() << "checked in German";
    InstallTranslations(*qApp, QStringLiteral(PICTAVO_APP_BINARY_DIR));
    std::vector<std::string_view> texts = {kKeepOriginalCaption, kPageFromResolutionCaption, kOcrCaption,
                                           kMaxDpiCaption, kPageSizeItems[kPageSizeImage],
                                           kPageSizeItems[kPageSizeCustom]};
    texts.insert(texts.end(), kOrientationItems.begin(), kOrientationItems.end());
    texts.insert(texts.end(), kImageSizeItems.begin(), kImageSizeItems.end());
    texts.insert(texts.end(), kRotationItems.begin(), kRotationItems.end());
    for (std::string_view text : texts)
        EXPECT_NE(TForm2::Caption(text), QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())))
            << text << " is shown untranslated";
}

} // namespace
} // namespace pictavo::test
