// The four windows in each language at the scale the environment asks for (CTest runs this program at 100 %,
// 150 % and 200 % through QT_SCALE_FACTOR, on a 1280 x 900 screen): every text whole, every named control
// inside its parent and its window and at least as large as its minimum size hint, no two controls of one
// parent on top of each other; the main window grows its list and preview with the window and fits the screen.
#include "app_test_support.h"

#include "app/thumbnail_view.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QProgressBar>
#include <QRadioButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QTranslator>

#include <map>
#include <set>
#include <utility>

namespace pictavo::test {
namespace {

double RequestedScale() {
    bool ok = false;
    const double scale = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&ok);
    return ok ? scale : 1.0;
}

QString Name(const QWidget* w) {
    return w->objectName();
}

bool IsNamedControl(const QWidget* w) {
    return !w->objectName().isEmpty() && !w->objectName().startsWith(QStringLiteral("qt_"));
}

// A control the user sees as one: not a part of a combo box, spin box, tab bar or list, nor Qt's own.
bool IsControl(const QWidget* w) {
    if (w->objectName().startsWith(QStringLiteral("qt_"))) return false;
    const QWidget* parent = w->parentWidget();
    for (const QWidget* p = parent; p; p = p->parentWidget())
        if (qobject_cast<const QComboBox*>(p) || qobject_cast<const QAbstractSpinBox*>(p) ||
            qobject_cast<const QTabBar*>(p) || qobject_cast<const QAbstractItemView*>(p))
            return false;
    return qobject_cast<const QLabel*>(w) || qobject_cast<const QAbstractButton*>(w) ||
           qobject_cast<const QGroupBox*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QAbstractItemView*>(w) ||
           qobject_cast<const QProgressBar*>(w) || IsNamedControl(w);
}

std::string Describe(const QWidget* w) {
    QString text;
    if (const auto* label = qobject_cast<const QLabel*>(w)) text = label->text();
    else if (const auto* button = qobject_cast<const QAbstractButton*>(w)) text = button->text();
    else if (const auto* box = qobject_cast<const QGroupBox*>(w)) text = box->title();
    return (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName())
               .toStdString() +
           " \"" + text.toStdString() + "\"";
}

// Pairs of sibling names allowed to overlap, by design.
using Overlaps = std::set<std::pair<QString, QString>>;

// Every text of a label, button or group box shows whole: its size hint fits, or the text's own extent
// (mnemonic marks shown as underlines) fits its contents.
void ExpectTextsWhole(QWidget* window) {
    int checked = 0;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window) || !IsControl(w)) continue;
        if (const auto* label = qobject_cast<const QLabel*>(w)) {
            if (label->text().isEmpty()) continue;
            ++checked;
            const QRect room = label->contentsRect();
            if (label->wordWrap()) {
                EXPECT_LE(label->heightForWidth(label->width()), label->height()) << Describe(w) << " is cut below";
                continue;
            }
            const QSize text = label->fontMetrics().size(Qt::TextShowMnemonic, label->text());
            EXPECT_TRUE(label->sizeHint().width() <= label->width() ||
                        (text.width() <= room.width() && text.height() <= room.height()))
                << Describe(w) << ": " << label->width() << " wide, needs " << label->sizeHint().width();
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
            if (button->text().isEmpty()) continue;
            ++checked;
            EXPECT_LE(button->sizeHint().width(), button->width())
                << Describe(w) << ": " << button->width() << " wide, needs " << button->sizeHint().width();
        } else if (const auto* box = qobject_cast<const QGroupBox*>(w)) {
            if (box->title().isEmpty()) continue;
            ++checked;
            EXPECT_LE(box->minimumSizeHint().width(), box->width()) << Describe(w) << "'s title is cut";
        }
    }
    EXPECT_GT(checked, 0);
}

void ExpectLaidOut(QWidget* window, const Overlaps& allowed = {}) {
    SCOPED_TRACE(window->objectName().toStdString());
    EXPECT_DOUBLE_EQ(window->devicePixelRatioF(), RequestedScale()) << "the scale did not take effect";
    ExpectTextsWhole(window);
    const QList<QWidget*> all = window->findChildren<QWidget*>();
    int checked = 0;
    for (qsizetype i = 0; i < all.size(); ++i) {
        QWidget* w = all[i];
        if (!IsControl(w) || !w->isVisibleTo(window)) continue;
        if (IsNamedControl(w)) {
            ++checked;
            const std::string name = Name(w).toStdString();
            const QRect inWindow(w->mapTo(window, QPoint(0, 0)), w->size());
            EXPECT_TRUE(window->rect().contains(inWindow))
                << name << " at " << inWindow.x() << "," << inWindow.y() << " " << inWindow.width() << "x"
                << inWindow.height();
            EXPECT_TRUE(w->parentWidget()->rect().contains(w->geometry())) << name << " is cut by its parent";
            const QSize least = w->minimumSizeHint();
            if (least.isValid()) {
                EXPECT_TRUE(w->width() >= least.width() && w->height() >= least.height())
                    << name << " is " << w->width() << "x" << w->height() << ", needs " << least.width() << "x"
                    << least.height();
            }
        }
        for (QWidget* other : all.mid(i + 1)) {
            if (other->parentWidget() != w->parentWidget() || !IsControl(other) || !other->isVisibleTo(window) ||
                allowed.count({Name(w), Name(other)}) || allowed.count({Name(other), Name(w)}))
                continue;
            EXPECT_FALSE(w->geometry().intersects(other->geometry()))
                << Describe(w) << " overlaps " << Describe(other);
        }
    }
    EXPECT_GT(checked, 0);
}

void Show(QWidget* window) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
}

// The window made in one language, its translation installed before the forms are made as at start-up.
class LanguageTest : public WindowTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        const QString language = QString::fromLatin1(GetParam());
        if (language != QLatin1String("en")) {
            ASSERT_TRUE(translator_.load(QStringLiteral(PICTAVO_APP_BINARY_DIR "/translations/pictavo_%1.qm").arg(language)))
                << "no translation for " << GetParam();
            QCoreApplication::installTranslator(&translator_);
        }
        WindowTest::SetUp();
    }
    void TearDown() override {
        WindowTest::TearDown();
        QCoreApplication::removeTranslator(&translator_);
    }

    QTranslator translator_;
};

TEST_P(LanguageTest, MainWindowEmptyAndWithAPreview) {
    // The prompt sits over the empty preview on purpose.
    const Overlaps prompt = {{"LabelPreview", "ImagingMView2"}};
    EXPECT_EQ(form_->size(), form_->DefaultSize());
    ExpectLaidOut(form_.get(), prompt);

    AddAndSettle({TestPictures().scan(), TestPictures().photo()});
    ClickRow(0);
    form_->ProgressBar1->show(); // as while converting
    ExpectLaidOut(form_.get(), prompt);
    form_->ProgressBar1->hide();
}

TEST_P(LanguageTest, PageAndImageSettingsWithEveryPanelShown) {
    TForm2* form2 = form_->Form2();
    Show(form2);
    ExpectLaidOut(form2);
    // "Custom" page and image sizes show their edit panels; black and white shows the threshold panel.
    form2->ComboBox1->setCurrentIndex(kPageSizeCustom);
    form2->ComboBox4->setCurrentIndex(kImageSizeCustom);
    form2->RadioButtonMonochrome->setChecked(true);
    ASSERT_TRUE(form2->PanelPageSize->isVisibleTo(form2));
    ASSERT_TRUE(form2->PanelImageSize->isVisibleTo(form2));
    ExpectLaidOut(form2);
}

TEST_P(LanguageTest, OutputSettingsOnEachPage) {
    TForm3* form3 = form_->Form3();
    Show(form3);
    for (int page = 0; page < form3->PageControl1->count(); ++page) {
        SCOPED_TRACE(form3->PageControl1->tabText(page).toStdString());
        form3->PageControl1->setCurrentIndex(page);
        ExpectLaidOut(form3);
    }
}

TEST_P(LanguageTest, AboutBox) {
    TForm5* form5 = form_->Form5();
    form5->LabelVersion->setText(QStringLiteral("Version 1.4"));
    Show(form5);
    ExpectLaidOut(form5);
}

// The list and the preview take the room a larger or maximised window gives; the rest keeps its size.
TEST_P(LanguageTest, ResizingGrowsTheListAndThePreview) {
    EXPECT_TRUE(form_->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_LT(form_->minimumWidth(), form_->maximumWidth());
    EXPECT_LT(form_->minimumHeight(), form_->maximumHeight());
    const QSize list = form_->ListView1->size();
    const QSize preview = form_->ImagingMView2->size();
    const QSize panel5 = form_->Panel5->size();
    form_->resize(form_->size() + QSize(300, 200));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form_->ListView1->size() != list; }, 5000));
    EXPECT_GT(form_->ListView1->width(), list.width());
    EXPECT_GT(form_->ListView1->height(), list.height());
    EXPECT_GT(form_->ImagingMView2->width(), preview.width());
    EXPECT_GT(form_->ImagingMView2->height(), preview.height());
    EXPECT_EQ(form_->Panel5->height(), panel5.height()) << "the output settings keep their height";
    const Overlaps prompt = {{"LabelPreview", "ImagingMView2"}};
    ExpectLaidOut(form_.get(), prompt);
}

// Placed as at start-up, the whole window with its frame is on the screen, however large the scale makes it.
TEST_P(LanguageTest, FitsTheScreenWithItsTitleBar) {
    form_->FitToScreen();
    QCoreApplication::processEvents();
    const QRect available = form_->screen()->availableGeometry();
    ASSERT_EQ(form_->screen()->geometry().size() * RequestedScale(), QSize(1280, 900)) << "the test's screen";
    const QRect frame = form_->frameGeometry();
    EXPECT_GE(frame.top(), available.top());
    EXPECT_TRUE(available.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                           << frame.height();
    EXPECT_TRUE(form_->size().width() <= form_->DefaultSize().width() &&
                form_->size().height() <= form_->DefaultSize().height());
    // What does not fit scrolls: texts stay whole.
    ExpectTextsWhole(form_.get());
}

// The main controls each have an Alt key of their own in every language.
TEST_P(LanguageTest, MainControlsHaveUniqueMnemonics) {
    std::map<QString, QString> owners; // key -> text
    for (QAbstractButton* button : {static_cast<QAbstractButton*>(form_->CheckBoxAutoSettings),
                                    static_cast<QAbstractButton*>(form_->RadioBCtoSinglePdf),
                                    static_cast<QAbstractButton*>(form_->RadioBCImagetoNewPdf),
                                    static_cast<QAbstractButton*>(form_->RadioBCPagetoPdf),
                                    static_cast<QAbstractButton*>(form_->SpeedButtonConvert),
                                    static_cast<QAbstractButton*>(form_->SpeedButtonScan)}) {
        const QString key = QKeySequence::mnemonic(button->text()).toString().toLower();
        EXPECT_FALSE(key.isEmpty()) << Describe(button) << " has no mnemonic";
        if (key.isEmpty()) continue;
        const auto [it, added] = owners.emplace(key, button->text());
        EXPECT_TRUE(added) << Describe(button) << " shares " << key.toStdString() << " with \""
                           << it->second.toStdString() << "\"";
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, LanguageTest, ::testing::Values("en", "de", "fr", "es"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
} // namespace pictavo::test
