// The four windows at the scale the environment asks for (CTest runs this program at 100 %, 150 % and 200 %
// through QT_SCALE_FACTOR): every named control inside its parent and its window, at least as large as its
// minimum size hint, and clear of its named siblings.
#include "app_test_support.h"

#include "app/thumbnail_view.h"

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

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

// Pairs of sibling names allowed to overlap, by design.
using Overlaps = std::set<std::pair<QString, QString>>;

void ExpectLaidOut(QWidget* window, const Overlaps& allowed = {}) {
    SCOPED_TRACE(window->objectName().toStdString());
    EXPECT_DOUBLE_EQ(window->devicePixelRatioF(), RequestedScale()) << "the scale did not take effect";
    const QList<QWidget*> all = window->findChildren<QWidget*>();
    int checked = 0;
    for (qsizetype i = 0; i < all.size(); ++i) {
        QWidget* w = all[i];
        if (!IsNamedControl(w) || !w->isVisibleTo(window)) continue;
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
        for (QWidget* other : all.mid(i + 1)) {
            if (other->parentWidget() != w->parentWidget() || !IsNamedControl(other) ||
                !other->isVisibleTo(window) || allowed.count({Name(w), Name(other)}) ||
                allowed.count({Name(other), Name(w)}))
                continue;
            EXPECT_FALSE(w->geometry().intersects(other->geometry()))
                << name << " overlaps " << Name(other).toStdString();
        }
    }
    EXPECT_GT(checked, 0);
}

void Show(QWidget* window) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
}

class ScalingTest : public WindowTest {};

TEST_F(ScalingTest, MainWindowEmptyAndWithAPreview) {
    // The prompt sits over the empty preview on purpose.
    const Overlaps prompt = {{"LabelPreview", "ImagingMView2"}};
    ExpectLaidOut(form_.get(), prompt);

    AddAndSettle({TestPictures().scan(), TestPictures().photo()});
    ClickRow(0);
    form_->ProgressBar1->show(); // as while converting
    ExpectLaidOut(form_.get(), prompt);
    form_->ProgressBar1->hide();
}

TEST_F(ScalingTest, PageAndImageSettingsWithEveryPanelShown) {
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

TEST_F(ScalingTest, OutputSettingsOnEachPage) {
    TForm3* form3 = form_->Form3();
    Show(form3);
    for (int page = 0; page < form3->PageControl1->count(); ++page) {
        SCOPED_TRACE(form3->PageControl1->tabText(page).toStdString());
        form3->PageControl1->setCurrentIndex(page);
        ExpectLaidOut(form3);
    }
}

TEST_F(ScalingTest, AboutBox) {
    TForm5* form5 = form_->Form5();
    form5->LabelVersion->setText(QStringLiteral("Version 1.4"));
    Show(form5);
    ExpectLaidOut(form5);
}

} // namespace
} // namespace pictavo::test
