/*
 * Builds the TForm2 settings dialog and moves its state to and from a PageImageSettings record.
 * Settings() reads each control into a record; while a named paper's size is on show, it stores
 * the remembered custom page size instead. SetSettings() writes a record back in a set order, then
 * reruns the enabling slots, since Qt signals fire only on a change. The slots keep panels enabled
 * to match the combo boxes and check boxes, and keep the black/white threshold edit and slider in
 * step; the flags thresholdInStep_, thresholdChecking_ and thresholdRefused_ stop these from
 * re-entering one another. Each way of closing passes through done(), which refuses an unusable
 * threshold, and the tab order is worked out once, at the first show, from the laid-out positions.
 */
#include "settings/UnitSettings.h"

#include "pdf/lectern.h"

#include "platform/imaging/ocr.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

namespace pictavo {

namespace {

// The fixed texts of page_image_settings.h, marked here for lupdate (that header stays free of Qt); shown
// translated through Caption(). The choices are stored by position, never by text.
[[maybe_unused]] constexpr const char* kMarkedTexts[] = {
    QT_TRANSLATE_NOOP("pictavo::TForm2", "Image Size"),
    QT_TRANSLATE_NOOP("pictavo::TForm2", "Custom..."),
    QT_TRANSLATE_NOOP("pictavo::TForm2", "Portrait"),
    QT_TRANSLATE_NOOP("pictavo::TForm2", "Landscape"),
    QT_TRANSLATE_NOOP("pictavo::TForm2", "Fit with aspect ratio"),
    QT_TRANSLATE_NOOP("pictavo::TForm2", "Stretch to page size"),
    QT_TRANSLATE_NOOP("pictavo::TForm2", "Original Size"),
    QT_TRANSLATE_NOOP("pictavo::TForm2", "0 Degree"),
    QT_TRANSLATE_NOOP("pictavo::TForm2", "90 Degrees"),
    QT_TRANSLATE_NOOP("pictavo::TForm2", "180 Degrees"),
    QT_TRANSLATE_NOOP("pictavo::TForm2", "270 Degrees"),
    QT_TRANSLATE_NOOP("pictavo::TForm2", "Keep original image data when possible"),
    QT_TRANSLATE_NOOP("pictavo::TForm2", "Page size from the image's resolution"),
    QT_TRANSLATE_NOOP("pictavo::TForm2", "Make text searchable (OCR)"),
    QT_TRANSLATE_NOOP("pictavo::TForm2", "Reduce pictures above"),
    QT_TRANSLATE_NOOP("pictavo::TForm2", " dpi"),
    QT_TRANSLATE_NOOP("pictavo::TForm2", "Top left"),
    QT_TRANSLATE_NOOP("pictavo::TForm2", "Top centre"),
    QT_TRANSLATE_NOOP("pictavo::TForm2", "Top right"),
    QT_TRANSLATE_NOOP("pictavo::TForm2", "Middle left"),
    QT_TRANSLATE_NOOP("pictavo::TForm2", "Middle centre"),
    QT_TRANSLATE_NOOP("pictavo::TForm2", "Middle right"),
    QT_TRANSLATE_NOOP("pictavo::TForm2", "Bottom left"),
    QT_TRANSLATE_NOOP("pictavo::TForm2", "Bottom centre"),
    QT_TRANSLATE_NOOP("pictavo::TForm2", "Bottom right"),
};

} // namespace

// Translates under the "pictavo::TForm2" context, the one kMarkedTexts marks its entries with, so
// the marked texts are found. The view is copied into a std::string because translate needs a
// null-terminated string and a string_view need not end in one.
QString TForm2::Caption(std::string_view text) {
    return QCoreApplication::translate("pictavo::TForm2", std::string(text).c_str());
}

namespace {

// A non-editable list filled in array order, so each item's index is its position in the array:
// the number the settings store and the k... constants compare against.
template <std::size_t N>
QComboBox* FixedList(QWidget* parent, const char* name, const std::array<std::string_view, N>& items) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setEditable(false);
    for (std::string_view item : items) box->addItem(TForm2::Caption(item));
    return box;
}

// The starting text is read as Latin-1, which keeps the plain ASCII literals passed here as they
// are.
QLineEdit* Edit(QWidget* parent, const char* name, const char* text) {
    auto* edit = new QLineEdit(QString::fromLatin1(text), parent);
    edit->setObjectName(name);
    return edit;
}

// Returns the same pointer, so a control can be created, named and assigned in one expression.
template <typename Button> Button* Named(Button* button, const char* name) {
    button->setObjectName(name);
    return button;
}

// The range is set before the value: with the slider's default range, a position such as 200 would
// first be clamped into that default range and never reach 200.
QSlider* TrackBar(QWidget* parent, const char* name, IntRange range, int position) {
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(name);
    slider->setRange(range.min, range.max);
    slider->setValue(position);
    return slider;
}

// The threshold a text gives, when it is a whole number from 1 to 255 (blanks around it allowed).
std::optional<int> ThresholdOf(const QString& text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    // Examples: " 42 " gives 42; "0", "256", "12.5", "abc" and an empty text give nullopt, because
    // toInt fails on anything that is not a whole number and the range check drops the rest.
    if (!ok || value < kThresholdRange.min || value > kThresholdRange.max) return std::nullopt;
    return value;
}

// For example, 75 gives "75 %".
QString Percent(int position) {
    return QString::number(position) + QStringLiteral(" %");
}

// A panel switched on or off switches each control on it, so that every one of them reads as the panel does.
void SetPanelEnabled(QWidget* panel, bool on) {
    // Each direct child is set explicitly as well, so a control that was disabled on its own comes
    // back when the panel is switched on again. Deeper widgets only follow their parent.
    panel->setEnabled(on);
    for (QWidget* control : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        control->setEnabled(on);
}

// "Width: [edit] Points" over "Height: [edit] Points".
QWidget* SizePanel(QWidget* parent, const char* name, QLineEdit*& width, const char* widthName,
                   QLineEdit*& height, const char* heightName) {
    auto* panel = new QWidget(parent);
    panel->setObjectName(name);
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(0, 0, 0, 0);
    // The starting size is 612 by 792 points, which is 8.5 by 11 inches at the 72 points per inch
    // the dialog notes.
    width = Edit(panel, widthName, "612");
    height = Edit(panel, heightName, "792");
    // This is a free function with no tr(), so the labels are translated under TForm2's context by
    // name.
    grid->addWidget(new QLabel(QCoreApplication::translate("pictavo::TForm2", "Width:"), panel), 0, 0);
    grid->addWidget(width, 0, 1);
    grid->addWidget(new QLabel(QCoreApplication::translate("pictavo::TForm2", "Points"), panel), 0, 2);
    grid->addWidget(new QLabel(QCoreApplication::translate("pictavo::TForm2", "Height:"), panel), 1, 0);
    grid->addWidget(height, 1, 1);
    grid->addWidget(new QLabel(QCoreApplication::translate("pictavo::TForm2", "Points"), panel), 1, 2);
    return panel;
}

} // namespace

TForm2::TForm2(QWidget* parent) : QDialog(parent) {
    // The default is set before the controls are built, so anything that runs during construction
    // can already alert. Callers may replace it afterwards.
    ShowAlert = [this](const QString& text) {
        QMessageBox::warning(this, tr("Alert!"), text, QMessageBox::Ok);
    };
    BuildControls();
    // Runs after BuildControls because it reads the controls to set the starting enabled states.
    FormCreate();
}

void TForm2::BuildControls() {
    setWindowTitle(tr("Settings"));
    QFont small = font();
    small.setFamily(QStringLiteral("Tahoma"));
    small.setPixelSize(12);
    setFont(small);

    // Page settings.
    auto* page = new QGroupBox(tr("Pdf Page Settings"), this);
    auto* pageGrid = new QGridLayout(page);
    // Its index is compared with kPageSizeImage and kPageSizeCustom: entries between the two are
    // named papers.
    ComboBox1 = FixedList(page, "ComboBox1", kPageSizeItems);
    PanelPageSize =
        SizePanel(page, "PanelPageSize", EditPageWidth, "EditPageWidth", EditPageHeight, "EditPageHeight");
    ComboBox3 = FixedList(page, "ComboBox3", kOrientationItems);
    pageGrid->addWidget(new QLabel(tr("Page Size:"), page), 0, 0);
    pageGrid->addWidget(ComboBox1, 0, 1);
    pageGrid->addWidget(PanelPageSize, 1, 0, 1, 2);
    pageGrid->addWidget(new QLabel(tr("Orientation:"), page), 2, 0);
    pageGrid->addWidget(ComboBox3, 2, 1);
    CheckBoxPageFromResolution = Named(
        new QCheckBox(Caption(kPageFromResolutionCaption), this),
        "CheckBoxPageFromResolution");

    // Image size and position.
    auto* image = new QGroupBox(tr("Image Size && Position"), this);
    auto* imageGrid = new QGridLayout(image);
    ComboBox4 = FixedList(image, "ComboBox4", kImageSizeItems);
    PanelImageSize = SizePanel(image, "PanelImageSize", EditImageWidth, "EditImageWidth", EditImageHeight,
                               "EditImageHeight");
    Panel1 = new QWidget(image);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto* anchorGrid = new QGridLayout(Panel1);
    anchorGrid->setContentsMargins(0, 0, 0, 0);
    anchorGrid->setSpacing(2);
    // The ids are the anchor numbers, and the group is exclusive, so at most one position button
    // is checked at any time. Settings() relies on this when it takes the first checked one.
    anchorGroup_ = new QButtonGroup(this);
    anchorGroup_->setExclusive(true);
    static constexpr std::array<const char*, 9> kGlyphs = {"\u2196", "\u2191", "\u2197", "\u2190", "\u2022",
                                                           "\u2192", "\u2199", "\u2193", "\u2198"};
    static constexpr std::array<const char*, 9> kTips = {"Top left",    "Top centre",    "Top right",
                                                         "Middle left", "Middle centre", "Middle right",
                                                         "Bottom left", "Bottom centre", "Bottom right"};
    std::array<QToolButton**, 9> anchorFields = {&SpeedButtonTL, &SpeedButtonTC, &SpeedButtonTR,
                                                 &SpeedButtonML, &SpeedButtonMC, &SpeedButtonMR,
                                                 &SpeedButtonBL, &SpeedButtonBC, &SpeedButtonBR};
    // i is the anchor's number and picks the glyph, the tip, the group id and the field to fill.
    // The grid cell comes from AnchorRow and AnchorColumn, not from i.
    for (Anchor anchor : kAnchors) {
        const auto i = static_cast<std::size_t>(anchor);
        auto* button = new QToolButton(Panel1);
        const std::string_view name = AnchorButtonName(anchor);
        button->setObjectName(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
        button->setText(QString::fromUtf8(kGlyphs[i]));
        // The tips are translated through Caption, from the texts kMarkedTexts marks. The
        // accessible name repeats the translated tip, because the glyph alone does not read as a
        // word.
        button->setToolTip(Caption(kTips[i]));
        button->setAccessibleName(button->toolTip());
        button->setCheckable(true);
        button->setFixedSize(28, 28);
        anchorGroup_->addButton(button, static_cast<int>(i));
        anchorGrid->addWidget(button, AnchorRow(anchor), AnchorColumn(anchor));
        *anchorFields[i] = button;
    }
    // The starting choice, so a position is checked even before any record is set.
    SpeedButtonMC->setChecked(true);
    imageGrid->addWidget(new QLabel(tr("Image Size:"), image), 0, 0);
    imageGrid->addWidget(ComboBox4, 0, 1);
    imageGrid->addWidget(PanelImageSize, 1, 0, 1, 2);
    imageGrid->addWidget(new QLabel(tr("Position:"), image), 2, 0, Qt::AlignTop);
    imageGrid->addWidget(Panel1, 2, 1, Qt::AlignLeft);

    // Effects and rotation.
    auto* effect = new QGroupBox(tr("Image Effect && Rotation"), this);
    auto* effectGrid = new QGridLayout(effect);
    CheckBoxFlipHorizontal =
        Named(new QCheckBox(tr("Flip Horizontally"), effect), "CheckBoxFlipHorizontal");
    CheckBoxFlipVertical =
        Named(new QCheckBox(tr("Flip Vertically"), effect), "CheckBoxFlipVertical");
    CheckBoxNegative = Named(new QCheckBox(tr("Negative"), effect), "CheckBoxNegative");
    CheckBoxDeskew = Named(new QCheckBox(tr("Deskew Image"), effect), "CheckBoxDeskew");
    ComboBox5 = FixedList(effect, "ComboBox5", kRotationItems);
    auto* rotation = new QHBoxLayout;
    rotation->addWidget(new QLabel(tr("Image Rotation:"), effect));
    rotation->addWidget(ComboBox5);
    rotation->addWidget(new QLabel(tr("Clockwise"), effect));
    rotation->addStretch();
    effectGrid->addWidget(CheckBoxFlipHorizontal, 0, 0);
    effectGrid->addWidget(CheckBoxFlipVertical, 0, 1);
    effectGrid->addWidget(CheckBoxNegative, 1, 0);
    effectGrid->addWidget(CheckBoxDeskew, 1, 1);
    effectGrid->addLayout(rotation, 2, 0, 1, 2);

    // Quality.
    auto* quality = new QGroupBox(tr("Image Quality"), this);
    auto* qualityGrid = new QGridLayout(quality);
    CheckBoxCompressImage =
        Named(new QCheckBox(tr("Compress Image(s)"), quality), "CheckBoxCompressImage");
    CheckBoxEqualize = Named(new QCheckBox(tr("Auto Equalize"), quality), "CheckBoxEqualize");
    CheckBoxJpgQlty = Named(new QCheckBox(tr("Set JPEG quality"), quality), "CheckBoxJpgQlty");
    TrackBar1 = TrackBar(quality, "TrackBar1", kJpegQualityRange, kDefaultJpegQuality);
    // The labels start with the same defaults as their bars, because valueChanged fires only when
    // a value later changes.
    JPEGQUALITY = Named(new QLabel(Percent(kDefaultJpegQuality), quality), "JPEGQUALITY");
    CheckBoxJpegSmooth =
        Named(new QCheckBox(tr("Set JPEG Smooth"), quality), "CheckBoxJpegSmooth");
    TrackBar2 = TrackBar(quality, "TrackBar2", kJpegSmoothingRange, kDefaultJpegSmoothing);
    LabelJpegsmooth = Named(new QLabel(Percent(kDefaultJpegSmoothing), quality), "LabelJpegsmooth");
    // Wide enough for "100 %", so the bar does not move as the number grows.
    const int percentWidth = JPEGQUALITY->fontMetrics().horizontalAdvance(QStringLiteral("100 %")) + 4;
    JPEGQUALITY->setMinimumWidth(percentWidth);
    LabelJpegsmooth->setMinimumWidth(percentWidth);
    // Disabled to match their unchecked boxes: the toggled slots only run on a change.
    TrackBar1->setEnabled(false);
    TrackBar2->setEnabled(false);
    CheckBoxMaxDpi = Named(new QCheckBox(Caption(kMaxDpiCaption), quality),
                           "CheckBoxMaxDpi");
    CheckBoxMaxDpi->setToolTip(tr(
        "Pictures with more pixels per inch than this, as drawn on their page, are resampled down to it: a much "
        "smaller PDF that looks the same on screen and in print. Each picture keeps its place on the page"));
    // Disabled until CheckBoxMaxDpi is checked, which CheckBoxMaxDpiClick then follows.
    SpinBoxMaxDpi = new QSpinBox(quality);
    SpinBoxMaxDpi->setObjectName(QStringLiteral("SpinBoxMaxDpi"));
    SpinBoxMaxDpi->setRange(kMaxDpiRange.min, kMaxDpiRange.max);
    SpinBoxMaxDpi->setValue(kDefaultMaxDpi);
    SpinBoxMaxDpi->setSuffix(Caption(kMaxDpiSuffix));
    SpinBoxMaxDpi->setEnabled(false);
    qualityGrid->addWidget(CheckBoxCompressImage, 0, 0);
    qualityGrid->addWidget(CheckBoxEqualize, 0, 1, 1, 2);
    qualityGrid->addWidget(CheckBoxJpgQlty, 1, 0);
    qualityGrid->addWidget(TrackBar1, 1, 1);
    qualityGrid->addWidget(JPEGQUALITY, 1, 2);
    qualityGrid->addWidget(CheckBoxJpegSmooth, 2, 0);
    qualityGrid->addWidget(TrackBar2, 2, 1);
    qualityGrid->addWidget(LabelJpegsmooth, 2, 2);
    auto* maxDpi = new QHBoxLayout;
    maxDpi->addWidget(CheckBoxMaxDpi);
    maxDpi->addWidget(SpinBoxMaxDpi);
    maxDpi->addStretch();
    qualityGrid->addLayout(maxDpi, 3, 0, 1, 3);
    CheckBoxKeepOriginal = Named(
        new QCheckBox(Caption(kKeepOriginalCaption), this),
        "CheckBoxKeepOriginal");
    CheckBoxKeepOriginal->setToolTip(tr(
        "JPEG, PNG and TIFF pages that need no flip, equalisation, colour reduction or deskew go into the PDF "
        "as they are: no loss, and as fast as a copy"));

    CheckBoxOcr = Named(new QCheckBox(Caption(kOcrCaption), this), "CheckBoxOcr");
    CheckBoxOcr->setToolTip(tr(
        "Recognise the text of every page and lay it, invisible, over the picture, so that it can be searched, "
        "selected and copied"));
    // Starts with the language text of a default-constructed record, so the edit and the record's
    // default agree.
    EditOcrLanguages = Edit(this, "EditOcrLanguages", PageImageSettings{}.EditOcrLanguages.c_str());
    EditOcrLanguages->setMaximumWidth(120);
    EditOcrLanguages->setEnabled(false);


    // Colour.
    auto* color = new QGroupBox(tr("Image Color"), this);
    auto* colorLayout = new QVBoxLayout(color);
    RadioButtonColor = Named(new QRadioButton(tr("Original"), color), "RadioButtonColor");
    RadioButtonGrayscale =
        Named(new QRadioButton(tr("Grayscale"), color), "RadioButtonGrayscale");
    RadioButtonMonochrome =
        Named(new QRadioButton(tr("Black/White"), color), "RadioButtonMonochrome");
    RadioButtonColor->setChecked(true);
    // The colour choice and the threshold choice each get their own group, so picking one kind of
    // button never unchecks the other.
    auto* colorGroup = new QButtonGroup(this);
    auto* colorRow = new QHBoxLayout;
    for (QRadioButton* button : {RadioButtonColor, RadioButtonGrayscale, RadioButtonMonochrome}) {
        colorGroup->addButton(button);
        colorRow->addWidget(button);
    }
    colorLayout->addLayout(colorRow);
    Panel3 = new QWidget(color);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    auto* thresholdGrid = new QGridLayout(Panel3);
    thresholdGrid->setContentsMargins(0, 0, 0, 0);
    RadioButtonAutoMono =
        Named(new QRadioButton(tr("Auto calculate threshold"), Panel3), "RadioButtonAutoMono");
    RadioButtonMEntropyMono = Named(new QRadioButton(tr("Maximum entropy threshold"), Panel3),
                                    "RadioButtonMEntropyMono");
    RadioButtonCustomMono =
        Named(new QRadioButton(tr("Custom Threshold"), Panel3), "RadioButtonCustomMono");
    RadioButtonAutoMono->setChecked(true);
    auto* thresholdGroup = new QButtonGroup(this);
    for (QRadioButton* button : {RadioButtonAutoMono, RadioButtonMEntropyMono, RadioButtonCustomMono})
        thresholdGroup->addButton(button);
    // The edit and the bar both start at 200. TrackBar3Change and FinishThresholdEdit then keep
    // them in step.
    EditThreshold = Edit(Panel3, "EditThreshold", "200");
    EditThreshold->setMaximumWidth(60);
    TrackBar3 = TrackBar(Panel3, "TrackBar3", kThresholdRange, 200);
    auto* bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("1"), Panel3));
    bar->addWidget(TrackBar3);
    bar->addWidget(new QLabel(QStringLiteral("255"), Panel3));
    thresholdGrid->addWidget(RadioButtonAutoMono, 0, 0);
    thresholdGrid->addWidget(RadioButtonMEntropyMono, 1, 0);
    thresholdGrid->addWidget(RadioButtonCustomMono, 2, 0);
    thresholdGrid->addWidget(EditThreshold, 2, 1);
    thresholdGrid->addLayout(bar, 3, 0, 1, 2);
    colorLayout->addWidget(Panel3);

    // Note and close button.
    SpeedButton2 = new QToolButton(this);
    SpeedButton2->setObjectName(QStringLiteral("SpeedButton2"));
    SpeedButton2->setText(tr("Close"));
    SpeedButton2->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    SpeedButton2->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel(tr("* 1 inch = 72 points"), this));
    bottom->addStretch();
    bottom->addWidget(SpeedButton2);

    auto* left = new QVBoxLayout;
    left->addWidget(page);
    left->addWidget(image);
    left->addStretch();
    auto* right = new QVBoxLayout;
    right->addWidget(effect);
    right->addWidget(quality);
    right->addWidget(color);
    right->addStretch();
    auto* columns = new QHBoxLayout;
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(8, 8, 8, 8);
    root->addLayout(columns);
    // The two choices that keep a picture as its file has it, under both columns.
    auto* keeping = new QHBoxLayout;
    keeping->addWidget(CheckBoxKeepOriginal);
    keeping->addWidget(CheckBoxPageFromResolution);
    keeping->addStretch();
    root->addLayout(keeping);
    auto* recognition = new QHBoxLayout;
    recognition->addWidget(CheckBoxOcr);
    auto* languages = new QLabel(tr("Languages:"), this);
    languages->setBuddy(EditOcrLanguages);
    recognition->addWidget(languages);
    recognition->addWidget(EditOcrLanguages);
    recognition->addStretch();
    root->addLayout(recognition);
    root->addLayout(bottom);
    // The form's size, or more where a language's texts need it (every panel counts, shown or not).
    setFixedSize(QSize(576, 570).expandedTo(root->totalMinimumSize()));

    // A page-size change reruns all the page-dependent states, while an orientation change
    // (ComboBox3) only refreshes the shown paper size.
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, &TForm2::ComboBox1Change);
    connect(ComboBox4, &QComboBox::currentIndexChanged, this, &TForm2::ComboBox4Change);
    connect(ComboBox3, &QComboBox::currentIndexChanged, this, &TForm2::ShowPageSize);
    connect(CheckBoxOcr, &QCheckBox::toggled, this, &TForm2::CheckBoxOcrClick);
    connect(CheckBoxMaxDpi, &QCheckBox::toggled, this, &TForm2::CheckBoxMaxDpiClick);
    connect(CheckBoxJpgQlty, &QCheckBox::toggled, this, &TForm2::CheckBoxJpgQltyClick);
    connect(CheckBoxJpegSmooth, &QCheckBox::toggled, this, &TForm2::CheckBoxJpegSmoothClick);
    connect(TrackBar1, &QSlider::valueChanged, this, &TForm2::TrackBar1Change);
    connect(TrackBar2, &QSlider::valueChanged, this, &TForm2::TrackBar2Change);
    connect(TrackBar3, &QSlider::valueChanged, this, &TForm2::TrackBar3Change);
    connect(EditThreshold, &QLineEdit::editingFinished, this, &TForm2::EditThresholdChange);
    // The boxes are listed in the order OrderTabs puts their controls into the tab chain.
    tabGroups_ = {page, image, effect, quality, color};
    // toggled fires for the button going off as well as the one coming on, so a switch runs two of
    // these slots. Each one reads Monochrome's state, so the result is the same.
    connect(RadioButtonColor, &QRadioButton::toggled, this, &TForm2::RadioButtonColorClick);
    connect(RadioButtonGrayscale, &QRadioButton::toggled, this, &TForm2::RadioButtonGrayscaleClick);
    connect(RadioButtonMonochrome, &QRadioButton::toggled, this, &TForm2::RadioButtonMonochromeClick);
    connect(SpeedButton2, &QToolButton::clicked, this, &TForm2::SpeedButton2Click);
}

// The order matches anchorFields in BuildControls, so an anchor's number indexes its own button
// here too.
std::array<QToolButton*, 9> TForm2::AnchorButtons() const {
    return {SpeedButtonTL, SpeedButtonTC, SpeedButtonTR, SpeedButtonML, SpeedButtonMC,
            SpeedButtonMR, SpeedButtonBL, SpeedButtonBC, SpeedButtonBR};
}

PageImageSettings TForm2::Settings() const {
    PageImageSettings s;
    s.ComboBox1 = ComboBox1->currentIndex();
    // While the edits show a named paper, they are not the user's: the custom size remembered by
    // ShowPageSize is stored instead, so the typed size is not replaced by the paper's numbers.
    s.EditPageWidth = (pageEditsCustom_ ? EditPageWidth->text() : customWidth_).toStdString();
    s.EditPageHeight = (pageEditsCustom_ ? EditPageHeight->text() : customHeight_).toStdString();
    s.ComboBox3 = ComboBox3->currentIndex();
    s.ComboBox4 = ComboBox4->currentIndex();
    s.EditImageWidth = EditImageWidth->text().toStdString();
    s.EditImageHeight = EditImageHeight->text().toStdString();
    // When no position button is checked, SpeedButtonDown keeps the record's default.
    const auto buttons = AnchorButtons();
    for (Anchor anchor : kAnchors) {
        if (buttons[static_cast<std::size_t>(anchor)]->isChecked()) {
            s.SpeedButtonDown = anchor;
            break;
        }
    }
    s.CheckBoxFlipHorizontal = CheckBoxFlipHorizontal->isChecked();
    s.CheckBoxFlipVertical = CheckBoxFlipVertical->isChecked();
    s.CheckBoxNegative = CheckBoxNegative->isChecked();
    s.ComboBox5 = ComboBox5->currentIndex();
    s.CheckBoxDeskew = CheckBoxDeskew->isChecked();
    s.CheckBoxEqualize = CheckBoxEqualize->isChecked();
    s.CheckBoxCompressImage = CheckBoxCompressImage->isChecked();
    s.CheckBoxKeepOriginal = CheckBoxKeepOriginal->isChecked();
    s.CheckBoxPageFromResolution = CheckBoxPageFromResolution->isChecked();
    s.CheckBoxOcr = CheckBoxOcr->isChecked();
    s.EditOcrLanguages = EditOcrLanguages->text().trimmed().toStdString();
    s.CheckBoxMaxDpi = CheckBoxMaxDpi->isChecked();
    s.SpinBoxMaxDpi = SpinBoxMaxDpi->value();
    s.CheckBoxJpgQlty = CheckBoxJpgQlty->isChecked();
    s.TrackBar1 = TrackBar1->value();
    s.CheckBoxJpegSmooth = CheckBoxJpegSmooth->isChecked();
    s.TrackBar2 = TrackBar2->value();
    // Monochrome wins over Grayscale and Grayscale over Original, so exactly one value results
    // even if no button reads as checked.
    s.ColorButton = RadioButtonMonochrome->isChecked()  ? ColorReduction::Monochrome
                    : RadioButtonGrayscale->isChecked() ? ColorReduction::Grayscale
                                                        : ColorReduction::Color;
    s.ThresholdButton = RadioButtonCustomMono->isChecked()     ? ThresholdKind::Custom
                        : RadioButtonMEntropyMono->isChecked() ? ThresholdKind::MaximumEntropy
                                                               : ThresholdKind::Auto;
    // A usable number typed but not yet finished counts already; the text is left as typed.
    s.TrackBar3 = ThresholdOf(EditThreshold->text()).value_or(TrackBar3->value());
    s.EditThreshold = EditThreshold->text().toStdString();
    return s;
}

void TForm2::SetSettings(const PageImageSettings& s) {
    const auto text = [](const std::string& t) { return QString::fromStdString(t); };
    // The typed size first: a named paper then shows its own in the same edits.
    ComboBox1->setCurrentIndex(kPageSizeCustom);
    // While Custom... is current, pageEditsCustom_ holds. The next ShowPageSize (run by the
    // ComboBox3 or ComboBox1 change) first copies these texts into customWidth_ and customHeight_,
    // and only then may a named paper's size replace them.
    EditPageWidth->setText(text(s.EditPageWidth));
    EditPageHeight->setText(text(s.EditPageHeight));
    // The orientation is set before the page size, so a named paper shows in the record's
    // orientation when ComboBox1's change runs ShowPageSize.
    ComboBox3->setCurrentIndex(s.ComboBox3);
    ComboBox1->setCurrentIndex(s.ComboBox1);
    ComboBox4->setCurrentIndex(s.ComboBox4); // "Custom..." turns the rotation back: set before it
    EditImageWidth->setText(text(s.EditImageWidth));
    EditImageHeight->setText(text(s.EditImageHeight));
    // Checking one button of the exclusive group unchecks the one set before, such as the starting
    // middle centre.
    AnchorButtons()[static_cast<std::size_t>(s.SpeedButtonDown)]->setChecked(true);
    CheckBoxFlipHorizontal->setChecked(s.CheckBoxFlipHorizontal);
    CheckBoxFlipVertical->setChecked(s.CheckBoxFlipVertical);
    CheckBoxNegative->setChecked(s.CheckBoxNegative);
    ComboBox5->setCurrentIndex(s.ComboBox5);
    CheckBoxDeskew->setChecked(s.CheckBoxDeskew);
    CheckBoxEqualize->setChecked(s.CheckBoxEqualize);
    CheckBoxCompressImage->setChecked(s.CheckBoxCompressImage);
    CheckBoxKeepOriginal->setChecked(s.CheckBoxKeepOriginal);
    CheckBoxPageFromResolution->setChecked(s.CheckBoxPageFromResolution);
    CheckBoxOcr->setChecked(s.CheckBoxOcr);
    EditOcrLanguages->setText(text(s.EditOcrLanguages));
    CheckBoxMaxDpi->setChecked(s.CheckBoxMaxDpi);
    SpinBoxMaxDpi->setValue(s.SpinBoxMaxDpi);
    CheckBoxJpgQlty->setChecked(s.CheckBoxJpgQlty);
    TrackBar1->setValue(s.TrackBar1);
    CheckBoxJpegSmooth->setChecked(s.CheckBoxJpegSmooth);
    TrackBar2->setValue(s.TrackBar2);
    (s.ColorButton == ColorReduction::Monochrome  ? RadioButtonMonochrome
     : s.ColorButton == ColorReduction::Grayscale ? RadioButtonGrayscale
                                                  : RadioButtonColor)
        ->setChecked(true);
    (s.ThresholdButton == ThresholdKind::Custom           ? RadioButtonCustomMono
     : s.ThresholdButton == ThresholdKind::MaximumEntropy ? RadioButtonMEntropyMono
                                                          : RadioButtonAutoMono)
        ->setChecked(true);
    TrackBar3->setValue(s.TrackBar3);
    EditThreshold->setText(QString::number(TrackBar3->value()));
    // The slots of the boxes run only on a change: the states are put right for any record.
    FormCreate();
    // Run after FormCreate, which switches the custom image-size panel off. ComboBox4Change
    // switches it back on for "Custom...".
    ComboBox4Change();
    // ComboBox4Change just set the rotation back to its first entry for "Custom..."; the record's
    // rotation is put back here.
    ComboBox5->setCurrentIndex(s.ComboBox5);
    // ComboBox1Change and ComboBox4Change each set Panel1 alone, and whichever ran last would win.
    // This joins the two rules. For example, a page taking the picture's size with "Custom..."
    // image size: ComboBox4Change enabled the panel, and placed switches it off again.
    const bool placed = s.ComboBox1 > kPageSizeImage && ComboBox4->currentIndex() != kImageSizeStretch;
    SetPanelEnabled(Panel1, placed);
    CheckBoxOcrClick();
    CheckBoxMaxDpiClick();
    CheckBoxJpgQltyClick();
    CheckBoxJpegSmoothClick();
}

void TForm2::FormCreate() {
    SetPanelEnabled(PanelImageSize, false); // matches "Fit with aspect ratio"
    SetPanelEnabled(Panel3, RadioButtonMonochrome->isChecked());
    // Brings the page-size-dependent states (size panel, orientation, image size, position) in
    // line with the current page choice.
    ComboBox1Change();
}

void TForm2::ComboBox1Change() {
    const int index = ComboBox1->currentIndex();
    // Named papers are the entries strictly between the picture-size entry and "Custom...". Only
    // they take an orientation.
    const bool named = index > kPageSizeImage && index < kPageSizeCustom;
    const bool custom = index == kPageSizeCustom;
    SetPanelEnabled(PanelPageSize, custom);
    ShowPageSize();
    // The picture's resolution can only size a page that takes the picture's size.
    CheckBoxPageFromResolution->setEnabled(index == kPageSizeImage);
    ComboBox3->setEnabled(named);
    ComboBox4->setEnabled(named || custom);
    SetPanelEnabled(Panel1, named || custom);
}

// A named paper shows its own size, in points and as oriented; the size typed for "Custom..." comes back.
void TForm2::ShowPageSize() {
    const int index = ComboBox1->currentIndex();
    // The edits are saved only while they hold the user's text, before a paper's numbers overwrite
    // them. Otherwise switching from one named paper to another would store the first paper's size
    // as custom.
    if (pageEditsCustom_) {
        customWidth_ = EditPageWidth->text();
        customHeight_ = EditPageHeight->text();
    }
    std::optional<std::array<double, 2>> paper;
    if (index > kPageSizeImage && index < kPageSizeCustom) {
        // The paper name is the list entry, plus " Landscape" for any orientation but the first.
        // Each byte is widened to one UTF-16 unit, which keeps ASCII names as they are.
        std::string name(kPageSizeItems[static_cast<std::size_t>(index)]);
        if (ComboBox3->currentIndex() != 0) name += " Landscape";
        paper = PaperDimensions(std::u16string(name.begin(), name.end()));
    }
    // When no paper is found (the picture-size entry, "Custom..." or a name PaperDimensions does
    // not know), the edits return to the remembered custom size and become the user's again.
    pageEditsCustom_ = !paper;
    // Sizes are rounded to whole points: 595.3 shows as 595.
    EditPageWidth->setText(paper ? QString::number(std::lround((*paper)[0])) : customWidth_);
    EditPageHeight->setText(paper ? QString::number(std::lround((*paper)[1])) : customHeight_);
}

void TForm2::ComboBox4Change() {
    const int index = ComboBox4->currentIndex();
    SetPanelEnabled(Panel1, index != kImageSizeStretch);
    SetPanelEnabled(PanelImageSize, index == kImageSizeCustom);
    // A custom image size resets the rotation to its first entry.
    if (index == kImageSizeCustom) ComboBox5->setCurrentIndex(0);
}

void TForm2::CheckBoxOcrClick() {
    EditOcrLanguages->setEnabled(CheckBoxOcr->isChecked());
    // Asked only now: finding the installed languages loads the recogniser.
    if (CheckBoxOcr->isChecked() && EditOcrLanguages->toolTip().isEmpty()) {
        QStringList names;
        for (const std::string& name : InstalledOcrLanguages()) names << QString::fromStdString(name);
        EditOcrLanguages->setToolTip(
            names.isEmpty() ? tr("The text recogniser is not installed")
                            : tr("Installed: %1. Join several with +, e.g. eng+deu").arg(names.join(", ")));
    }
}

void TForm2::CheckBoxMaxDpiClick() {
    SpinBoxMaxDpi->setEnabled(CheckBoxMaxDpi->isChecked());
}

void TForm2::CheckBoxJpgQltyClick() {
    TrackBar1->setEnabled(CheckBoxJpgQlty->isChecked());
}

void TForm2::CheckBoxJpegSmoothClick() {
    TrackBar2->setEnabled(CheckBoxJpegSmooth->isChecked());
}

void TForm2::TrackBar1Change() {
    JPEGQUALITY->setText(Percent(TrackBar1->value()));
}

void TForm2::TrackBar2Change() {
    LabelJpegsmooth->setText(Percent(TrackBar2->value()));
}

void TForm2::TrackBar3Change() {
    // Setting the edit's text emits no editingFinished, so this guard matters when
    // FinishThresholdEdit moves the bar: without it, this slot would overwrite the text being
    // finished.
    if (thresholdInStep_) return;
    thresholdInStep_ = true;
    EditThreshold->setText(QString::number(TrackBar3->value()));
    thresholdInStep_ = false;
}

// Run when the edit is finished (Enter, the focus leaving): while typing, the text is the user's alone.
void TForm2::EditThresholdChange() {
    // Remembered for keyPressEvent: the Enter that finished a refused edit is passed on to the
    // dialog, and it must not then press Close as well.
    thresholdRefused_ = !FinishThresholdEdit();
}

bool TForm2::FinishThresholdEdit() {
    // While the alert is open, the focus leaves the edit and finishes it again. Answering true
    // stops a second message about the same text.
    if (thresholdChecking_) return true;
    const QString typed = EditThreshold->text();
    thresholdInStep_ = true;
    if (const std::optional<int> value = ThresholdOf(typed)) {
        TrackBar3->setValue(*value);
        // The text is rewritten only when it differs from the number: " 042" becomes "42", while
        // "42" is left alone.
        if (typed != QString::number(*value)) EditThreshold->setText(QString::number(*value));
        thresholdInStep_ = false;
        return true;
    }
    // The bar still holds the last usable value: it comes back, and the user may type again.
    EditThreshold->setText(QString::number(TrackBar3->value()));
    thresholdInStep_ = false;
    thresholdChecking_ = true; // the message takes the focus, which would finish the edit again
    ShowAlert(tr("\"%1\" is not a black/white threshold: type a whole number from %2 to %3.")
                  .arg(typed.trimmed())
                  .arg(kThresholdRange.min)
                  .arg(kThresholdRange.max));
    thresholdChecking_ = false;
    // The focus can only go back to an edit that is shown and enabled; it is not enabled while
    // Black/White is not chosen.
    if (isVisible() && EditThreshold->isEnabled()) {
        EditThreshold->setFocus();
        EditThreshold->selectAll();
    }
    return false;
}

// Every way out (Close, Enter, Escape, the close box) passes here: a refused threshold keeps the dialog open.
void TForm2::done(int result) {
    // This also finishes an edit the user is still typing in. "abc" followed by Escape is refused
    // and the dialog stays, while "150" moves the bar before the dialog closes.
    if (!FinishThresholdEdit()) return;
    QDialog::done(result);
}

// Enter presses Close, the dialog's only button, unless it just refused the threshold typed.
void TForm2::keyPressEvent(QKeyEvent* event) {
    // The keypad flag is masked out, so keypad Enter counts as plain Enter. Enter with Shift, Ctrl
    // or Alt goes on to QDialog.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // Reading the flag clears it, so only the one Enter that follows a refusal is swallowed.
        const bool refused = std::exchange(thresholdRefused_, false);
        if (!refused) SpeedButton2->click();
        // Accepted here, so QDialog does not also look for a default button.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TForm2::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The order needs real positions, which exist only once the dialog has been laid out for
    // showing. It is worked out once.
    if (!tabsOrdered_) OrderTabs();
}

void TForm2::OrderTabs() {
    // Activating the layout first makes the positions read below final.
    if (QLayout* root = layout()) root->activate();
    std::vector<QWidget*> chain;
    // Within a box, row by row as laid out, each row from left to right.
    for (QWidget* group : tabGroups_) {
        std::vector<QWidget*> controls;
        for (QWidget* w : group->findChildren<QWidget*>())
            // A spin box's own edit is part of it: ordering the two against each other never ends.
            if ((w->focusPolicy() & Qt::TabFocus) && !qobject_cast<QAbstractSpinBox*>(w->parentWidget()))
                controls.push_back(w);
        // Centres are taken in the box's own coordinates, so controls on nested panels compare
        // with their neighbours.
        const auto centre = [group](QWidget* w) { return w->mapTo(group, w->rect().center()); };
        std::stable_sort(controls.begin(), controls.end(),
                         [&](QWidget* a, QWidget* b) { return centre(a).y() < centre(b).y(); });
        for (std::size_t first = 0; first < controls.size();) {
            std::size_t end = first + 1;
            while (end < controls.size() && centre(controls[end]).y() - centre(controls[first]).y() < 10) ++end;
            std::stable_sort(controls.begin() + static_cast<std::ptrdiff_t>(first),
                             controls.begin() + static_cast<std::ptrdiff_t>(end),
                             [&](QWidget* a, QWidget* b) { return centre(a).x() < centre(b).x(); });
            first = end;
        }
        chain.insert(chain.end(), controls.begin(), controls.end());
    }
    // The controls outside the boxes follow in a fixed order, with Close last.
    for (QWidget* w : std::initializer_list<QWidget*>{CheckBoxKeepOriginal, CheckBoxPageFromResolution, CheckBoxOcr,
                                                      EditOcrLanguages, SpeedButton2})
        chain.push_back(w);
    // Each pair links one control to the next, which chains the whole list in order.
    for (std::size_t i = 1; i < chain.size(); ++i) setTabOrder(chain[i - 1], chain[i]);
    tabsOrdered_ = true;
}

void TForm2::RadioButtonColorClick() {
    // Thresholds apply only to black/white, so Panel3 follows Monochrome whichever button changed.
    SetPanelEnabled(Panel3, RadioButtonMonochrome->isChecked());
}

void TForm2::RadioButtonGrayscaleClick() {
    SetPanelEnabled(Panel3, RadioButtonMonochrome->isChecked());
}

void TForm2::RadioButtonMonochromeClick() {
    SetPanelEnabled(Panel3, RadioButtonMonochrome->isChecked());
}

void TForm2::SpeedButton2Click() {
    // close() on a shown QDialog runs reject(), which goes through done().
    close();
}

} // namespace pictavo
