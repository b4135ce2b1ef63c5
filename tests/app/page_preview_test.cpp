// The preview shows a page as its PDF shows it: for a table of settings, the preview's page outline has the
// PDF page's proportions, and on a coarse grid its colours are those of the PDF page drawn by poppler and by
// MuPDF at the preview's size (the picture's place, turn, mirror and colour effects). In the window, a change
// of the settings draws the preview again, off the window's thread.
#include "app_test_support.h"

#include "app/page_preview.h"
#include "app/thumbnail_view.h"
#include "conversion/convert_page.h"
#include "pdf/lectern.h"
#include "platform/temp/temp_folder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QTest>

#include <cmath>
#include <cstdlib>
#include <functional>

namespace pictavo::test {
namespace {

namespace fs = std::filesystem;

// Four quadrants, each its own colour, so that a turn or a mirror shows: red, lime / blue, yellow.
QString Quadrants() {
    static const TempDir dir;
    static const QString path = [] {
        const fs::path file = dir / "quadrants.png";
        const CommandResult made =
            Run(std::string(kConvert) + " \\( -size 150x100 xc:red xc:lime +append \\)"
                                        " \\( -size 150x100 xc:blue xc:yellow +append \\) -append +repage " + Quote(file));
        EXPECT_EQ(made.exitCode, 0) << made.output;
        return QString::fromStdString(file.string());
    }();
    return path;
}

// The colour of a 3 x 3 patch around (x, y), as RGB.
std::array<int, 3> Patch(const QImage& image, int x, int y) {
    std::array<int, 3> sum{};
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const QRgb c = image.pixel(std::clamp(x + dx, 0, image.width() - 1), std::clamp(y + dy, 0, image.height() - 1));
            sum[0] += qRed(c), sum[1] += qGreen(c), sum[2] += qBlue(c);
        }
    return {sum[0] / 9, sum[1] / 9, sum[2] / 9};
}

std::array<int, 3> Patch(const Pixels& pixels, int x, int y) {
    std::array<int, 3> sum{};
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int px = std::clamp(x + dx, 0, pixels.width - 1), py = std::clamp(y + dy, 0, pixels.height - 1);
            for (int c = 0; c < 3; ++c) sum[c] += pixels.At(px, py, pixels.channels == 1 ? 0 : c);
        }
    return {sum[0] / 9, sum[1] / 9, sum[2] / 9};
}

// Cells of an 8 x 8 grid whose centres differ by more than a coarse tolerance on some channel.
int DifferingCells(const QImage& preview, const Pixels& pdf, std::string* where) {
    constexpr int kGrid = 8, kTolerance = 60;
    int differing = 0;
    for (int row = 0; row < kGrid; ++row)
        for (int column = 0; column < kGrid; ++column) {
            const int x = (2 * column + 1) * preview.width() / (2 * kGrid);
            const int y = (2 * row + 1) * preview.height() / (2 * kGrid);
            const auto a = Patch(preview, x, y), b = Patch(pdf, x, y);
            for (int c = 0; c < 3; ++c)
                if (std::abs(a[c] - b[c]) > kTolerance) {
                    ++differing;
                    *where += " (" + std::to_string(x) + "," + std::to_string(y) + "): preview " +
                              std::to_string(a[0]) + "/" + std::to_string(a[1]) + "/" + std::to_string(a[2]) +
                              ", PDF " + std::to_string(b[0]) + "/" + std::to_string(b[1]) + "/" +
                              std::to_string(b[2]);
                    break;
                }
        }
    return differing;
}

TEST(PagePreviewTest, ShowsThePageAsThePdfDrawsIt) {
    struct Case {
        const char* name;
        std::function<void(PageImageSettings&)> set;
    };
    const Case cases[] = {
        {"the page is the picture", [](PageImageSettings&) {}},
        {"A4, fitted, centred", [](PageImageSettings& s) { s.ComboBox1 = 5; }},
        {"Letter landscape, original size, top left",
         [](PageImageSettings& s) {
             s.ComboBox1 = 43;
             s.ComboBox3 = 1;
             s.ComboBox4 = kImageSizeOriginal;
             s.SpeedButtonDown = Anchor::TL;
         }},
        {"A5, bottom right, turned a quarter clockwise and mirrored",
         [](PageImageSettings& s) {
             s.ComboBox1 = 6;
             s.ComboBox4 = kImageSizeOriginal;
             s.SpeedButtonDown = Anchor::BR;
             s.ComboBox5 = 1;
             s.CheckBoxFlipHorizontal = true;
         }},
        {"upside down by flips, stretched on A6", [](PageImageSettings& s) {
             s.ComboBox1 = 7;
             s.ComboBox4 = kImageSizeStretch;
             s.CheckBoxFlipVertical = true;
         }},
        {"negative", [](PageImageSettings& s) { s.CheckBoxNegative = true; }},
        {"grey", [](PageImageSettings& s) { s.ColorButton = ColorReduction::Grayscale; }},
        {"black and white at 128",
         [](PageImageSettings& s) {
             s.ColorButton = ColorReduction::Monochrome;
             s.ThresholdButton = ThresholdKind::Custom;
             s.TrackBar3 = 128;
             s.EditThreshold = "128";
         }},
    };
    const QString picture = Quadrants();
    const TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PreviewLook look;
        c.set(look.settings);
        const QImage preview = RenderPagePreview(picture, 0, look, QSize(240, 240));
        ASSERT_FALSE(preview.isNull());

        TPrivateTempFolder temp;
        TPageConverter converter(temp);
        TLectern lectern;
        converter.ConverttoPDF(lectern, look.settings, ToPath(picture), 0);
        const double pageWidth = lectern.PageWidth(), pageHeight = lectern.PageHeight();
        const fs::path pdf = dir / "page.pdf";
        ASSERT_EQ(lectern.SaveToFile(pdf), 1);
        const CommandResult check = test::Run("qpdf --check " + Quote(pdf));
        EXPECT_EQ(check.exitCode, 0) << check.output;

        // The outline: the page's proportions, filling the box along its longer side.
        EXPECT_EQ(std::max(preview.width(), preview.height()), 240);
        EXPECT_NEAR(preview.width(), preview.height() * pageWidth / pageHeight, 1.0)
            << preview.width() << "x" << preview.height() << " for " << pageWidth << " x " << pageHeight;
        for (const auto& [client, render] :
             {std::pair{"poppler", &RenderPoppler}, std::pair{"MuPDF", &RenderMuPdf}}) {
            SCOPED_TRACE(client);
            const Pixels drawn = render(pdf, preview.width(), preview.height(), 1);
            ASSERT_EQ(drawn.width, preview.width());
            ASSERT_EQ(drawn.height, preview.height());
            std::string where;
            EXPECT_LE(DifferingCells(preview, drawn, &where), 2) << where;
        }
    }
}

// A picture that cannot be read gives no preview; settings that cannot be used show the picture alone.
TEST(PagePreviewTest, UnreadablePicturesAndUnusableSettings) {
    EXPECT_TRUE(RenderPagePreview(TestPictures().broken(), 0, {}, QSize(100, 100)).isNull());
    PreviewLook look;
    look.settings.ComboBox1 = kPageSizeCustom;
    look.settings.EditPageWidth = "no number";
    const QImage alone = RenderPagePreview(Quadrants(), 0, look, QSize(150, 150));
    EXPECT_EQ(alone.size(), QSize(150, 100));
}

// The window's preview follows the page and image settings while their dialog is open, and Auto Settings.
TEST_F(WindowTest, ThePreviewFollowsTheSettings) {
    AddAndSettle({Quadrants()});
    ClickRow(0);
    ThumbnailView& view = *form_->ImagingMView2;
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.IsImageReady(0); }, 30000));
    const auto red = [&] {
        const QImage image = view.SlotImage(0);
        return image.isNull() ? QRgb(0) : image.pixel(image.width() / 4, image.height() / 4);
    };
    EXPECT_GT(qRed(red()), 200);
    EXPECT_LT(qGreen(red()), 60);

    // Negative: red becomes cyan, without the dialog being closed.
    form_->Form2()->CheckBoxNegative->setChecked(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.IsImageReady(0) && qRed(red()) < 60; }, 30000));
    EXPECT_GT(qGreen(red()), 200);
    EXPECT_GT(qBlue(red()), 200);

    // Auto Settings: the picture as it is.
    form_->CheckBoxAutoSettings->setChecked(true);
    form_->CheckBoxAutoSettingsClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.IsImageReady(0) && qRed(red()) > 200; }, 30000));

    // A4 outline: taller than wide.
    form_->CheckBoxAutoSettings->setChecked(false);
    form_->CheckBoxAutoSettingsClick();
    form_->Form2()->ComboBox1->setCurrentIndex(5);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QImage image = view.SlotImage(0);
            return !image.isNull() && image.height() > image.width();
        },
        30000));
    const QImage a4 = view.SlotImage(0);
    EXPECT_NEAR(double(a4.height()) / a4.width(), 842.0 / 595.0, 0.02);
}

} // namespace
} // namespace pictavo::test
