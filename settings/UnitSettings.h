// TForm2, "Settings": the page and image settings dialog. Every change takes effect at once; the dialog's
// state is the PageImageSettings record the conversion reads (Settings()). Created once, lives for the run.
#pragma once

#include "settings/page_image_settings.h"

#include <QDialog>

#include <array>
#include <functional>
#include <string_view>
#include <vector>

class QButtonGroup;
class QKeyEvent;
class QShowEvent;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSlider;
class QSpinBox;
class QToolButton;
class QWidget;

namespace pictavo {

class TForm2 : public QDialog {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);

    // The record as the controls now stand.
    PageImageSettings Settings() const;
    // The controls as the record says (a remembered record at start); the enabled states follow.
    void SetSettings(const PageImageSettings& settings);

    // One of the fixed texts of page_image_settings.h in the user's language (the text itself untranslated).
    static QString Caption(std::string_view text);

    // Controls, named as the record's fields; public so that the window's tests can drive them.
    QComboBox* ComboBox1;   // page size
    QWidget* PanelPageSize; // EditPageWidth, EditPageHeight and their labels
    QLineEdit* EditPageWidth;
    QLineEdit* EditPageHeight;
    QComboBox* ComboBox3;    // orientation
    QCheckBox* CheckBoxPageFromResolution;
    QComboBox* ComboBox4;    // image size
    QWidget* PanelImageSize; // EditImageWidth, EditImageHeight and their labels
    QLineEdit* EditImageWidth;
    QLineEdit* EditImageHeight;
    QWidget* Panel1; // the nine anchor buttons
    QToolButton* SpeedButtonTL;
    QToolButton* SpeedButtonTC;
    QToolButton* SpeedButtonTR;
    QToolButton* SpeedButtonML;
    QToolButton* SpeedButtonMC;
    QToolButton* SpeedButtonMR;
    QToolButton* SpeedButtonBL;
    QToolButton* SpeedButtonBC;
    QToolButton* SpeedButtonBR;
    QCheckBox* CheckBoxFlipHorizontal;
    QCheckBox* CheckBoxFlipVertical;
    QCheckBox* CheckBoxNegative;
    QComboBox* ComboBox5; // rotation, clockwise
    QCheckBox* CheckBoxDeskew;
    QCheckBox* CheckBoxEqualize;
    QCheckBox* CheckBoxCompressImage;
    QCheckBox* CheckBoxKeepOriginal;
    QCheckBox* CheckBoxOcr;
    QLineEdit* EditOcrLanguages; // enabled while CheckBoxOcr is checked
    QCheckBox* CheckBoxMaxDpi;   // "Reduce pictures above" SpinBoxMaxDpi " dpi"
    QSpinBox* SpinBoxMaxDpi;     // enabled while CheckBoxMaxDpi is checked
    QCheckBox* CheckBoxJpgQlty;
    QSlider* TrackBar1;
    QLabel* JPEGQUALITY;
    QCheckBox* CheckBoxJpegSmooth;
    QSlider* TrackBar2;
    QLabel* LabelJpegsmooth;
    QRadioButton* RadioButtonColor;
    QRadioButton* RadioButtonGrayscale;
    QRadioButton* RadioButtonMonochrome;
    QWidget* Panel3; // threshold choice, EditThreshold, TrackBar3 and the end labels
    QRadioButton* RadioButtonAutoMono;
    QRadioButton* RadioButtonMEntropyMono;
    QRadioButton* RadioButtonCustomMono;
    QLineEdit* EditThreshold;
    QSlider* TrackBar3;
    QToolButton* SpeedButton2; // closes the dialog

    // Shows an "Alert!" message (warning icon, OK). Tests replace it to read the text instead of showing a
    // modal box.
    std::function<void(const QString& text)> ShowAlert;

    // Checks the threshold typed into EditThreshold; one outside 1..255 is said and replaced by the track
    // bar's value. True when it was usable. Run when the edit is finished, and before the dialog closes.
    bool FinishThresholdEdit();

public slots:
    void FormCreate();
    void ComboBox1Change();
    void ComboBox4Change();
    void CheckBoxOcrClick();
    void CheckBoxMaxDpiClick();
    void CheckBoxJpgQltyClick();
    void CheckBoxJpegSmoothClick();
    void TrackBar1Change();
    void TrackBar2Change();
    void TrackBar3Change();
    void EditThresholdChange(); // the edit is finished
    void RadioButtonColorClick();
    void RadioButtonGrayscaleClick();
    void RadioButtonMonochromeClick();
    void SpeedButton2Click();

    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void BuildControls();
    // Tab goes down the left column, then down the right one, then along the rows under them.
    void OrderTabs();
    std::vector<QWidget*> tabGroups_; // the five boxes, column by column
    bool tabsOrdered_ = false;
    bool thresholdChecking_ = false;
    bool thresholdRefused_ = false; // the last Enter in EditThreshold met a refused value
    std::array<QToolButton*, 9> AnchorButtons() const;

    QButtonGroup* anchorGroup_ = nullptr;
    // Set while EditThreshold and TrackBar3 are being put in step, so that neither handler re-enters the
    // other.
    bool thresholdInStep_ = false;
    // The custom page size typed, kept while a named paper's own size shows in the same edits.
    QString customWidth_ = QStringLiteral("612"), customHeight_ = QStringLiteral("792");
    bool pageEditsCustom_ = true; // the edits hold the typed size (not a paper's)
    void ShowPageSize();
};

} // namespace pictavo
