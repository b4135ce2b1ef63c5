// TForm1, "Pictavo Converter": the list of files to convert, their preview, the output mode and the doors to
// the two settings dialogs, the About box and the help file. Files are read and previewed on worker threads
// and the conversion runs on one, so the window never stops answering.
#pragma once

#include "app/image_info.h"
#include "app/page_preview.h"
#include "app/window_host.h"
#include "conversion/driver.h"

#include <QFutureWatcher>
#include <QPixmap>
#include <QSet>
#include <QThreadPool>
#include <QWidget>

#include <atomic>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QDialog;
class QKeyEvent;
class QLabel;
class QProgressBar;
class QRadioButton;
class QTableWidget;
class QTimer;
class QToolButton;

namespace pictavo {

class TForm2;
class TForm3;
class TForm5;
class TPrivateTempFolder;
class ScanDialog;
class ThumbnailView;
class WindowDialogs;

class TForm1 : public QWidget {
    Q_OBJECT
public:
    // The columns of ListView1.
    enum Column { ColumnFileName, ColumnPages, ColumnSize, ColumnFilePath };
    // The form's size at start, where the texts of the language fit in it.
    static constexpr int kClientWidth = 837;
    static constexpr int kClientHeight = 580;

    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // The dialogs the window opens; created after the window, as at start-up.
    void AttachForms(TForm2* form2, TForm3* form3, TForm5* form5);
    TForm2* Form2() const { return form2_; }
    TForm3* Form3() const { return form3_; }
    TForm5* Form5() const { return form5_; }

    // Replaces the dialogs and shell calls (tests answer them).
    void SetDialogs(std::unique_ptr<WindowDialogs> dialogs);
    WindowDialogs& Dialogs() { return *dialogs_; }

    // Appends one row per path, in order, as the open dialog does; their columns fill as the files are read.
    // Files and folders dropped from a file manager come through here too (see app/dropped_files.h).
    void AddFiles(const QStringList& paths);
    // The Scan dialog, once opened.
    ScanDialog* ScanForm() const { return scanDialog_; }
    // Rows whose "Pages" and "Width x Height" are still being read.
    int PendingRowCount() const { return static_cast<int>(pending_.size()); }
    bool IsConverting() const { return converting_; }
    // Stop was asked for and the conversion has not ended yet.
    bool IsStopping() const { return converting_ && stop_.load() != 0; }
    const ConversionOutcome& LastOutcome() const { return lastOutcome_; }
    // The conversion's prompts wait here while the window asks its own question.
    const PromptGate& Prompts() const { return prompts_; }
    // What Convert would hand to the driver now (rows still being read carry 0 pages).
    ConversionRequest BuildConversionRequest() const;

    // Where the dialog's top-left corner goes to sit centred over `window` (integer halves toward zero).
    static QPoint CenteredPosition(const QRect& window, const QSize& dialog);
    // help.html beside the program (a build), else in ../share/pictavo (an installed program); the first
    // when neither exists, so that the open action names the missing file.
    static QString HelpFilePath(const QString& programFolder);
    static QString HelpFilePath();

    // Controls; public so that tests can drive them.
    QWidget* Panel1;
    QTableWidget* ListView1;
    QToolButton* SpeedButtonAddFile;
    QToolButton* SpeedButtonScan;
    QToolButton* SpeedButtonRemove;
    QToolButton* SpeedButtonClear;
    QToolButton* SpeedButtonUp;
    QToolButton* SpeedButtonDown;
    QCheckBox* CheckBoxAutoSettings;
    QLabel* Label3;
    QToolButton* SpeedButtonSettings;
    QToolButton* SpeedButtonAdvSettings;
    // Beside the output settings button: whether the PDFs will be protected with a password, or PDF/A, as
    // the stored output settings say now (empty and hidden when neither).
    QLabel* LabelOutputMarks;
    QWidget* Panel5;
    QLabel* Label2;
    QRadioButton* RadioBCtoSinglePdf;
    QComboBox* ComboBox1;
    QRadioButton* RadioBCImagetoNewPdf;
    QRadioButton* RadioBCPagetoPdf;
    QLabel* Label1;
    QToolButton* SpeedButtonConvert;
    ThumbnailView* ImagingMView2;
    QLabel* LabelPreview;
    QProgressBar* ProgressBar1;
    QLabel* LabelAbout;
    QLabel* Label10;

signals:
    // Every added file's columns are filled.
    void rowsSettled();
    // A conversion ended (LastOutcome says how).
    void conversionFinished();

public slots:
    void SpeedButtonAddFileClick();
    // Opens the Scan dialog; its pages come into the list as rows "Scan 1", "Scan 2" ...
    void SpeedButtonScanClick();
    // A scanned page, written in the window's private temporary folder, as a row of the list.
    void AddScannedPage(const QString& path, const QString& name);
    void SpeedButtonRemoveClick();
    void SpeedButtonClearClick();
    void SpeedButtonUpClick();
    void SpeedButtonDownClick();
    void SpeedButtonSettingsClick();
    void SpeedButtonAdvSettingsClick();
    // Starts a conversion; while one runs, the same button reads "Stop" and stops it.
    void SpeedButtonConvertClick();
    // Stops the running conversion before its next page (Stop, Escape, closing the window).
    void StopConversion();
    void LabelAboutClick();
    void Label10Click();
    void CheckBoxAutoSettingsClick();
    void RadioBCtoSinglePdfClick();
    void RadioBCImagetoNewPdfClick();
    void RadioBCPagetoPdfClick();
    void ComboBox1Change(int index);
    void ListView1Click();

public:
    void RemoveFile();
    void RefreshListControls();
    void ExchangeItemsUP();
    void ExchangeItemsDown();
    void SelectItem();
    void ListView1KeyDown(int key);
    void ListView1KeyUp(int key);
    void CenterOverMainWindow(QDialog* dialog);
    // The size it opens with: the form's, or larger where the language's texts need more room.
    QSize DefaultSize() const;
    // Sized to fit the screen's available room (at most its default size) and centred there, its title bar
    // on the screen.
    void FitToScreen();
    // LabelOutputMarks again from the store.
    void ShowOutputMarks();
    // The preview draws the pages as the page and image settings (or Auto Settings) now make them.
    void ShowPreviewLook();
    // Names what the preview draws: equal for settings that give the same pages.
    static QString PreviewLookKey(const PreviewLook& look);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void CreateControls();
    // Appends rows for the paths; `names`, when given, name them instead of their files (scanned pages).
    void AddRows(const QStringList& paths, const QStringList& names);
    // The scanned page's file goes with its row.
    void ForgetScannedRow(int row);
    bool IsScannedRow(int row) const;
    // The current row when selected, else the first selected; -1 when none.
    int SelectedRow() const;
    QList<int> SelectedRows() const; // in order
    void SelectRow(int row);
    qint64 RowId(int row) const;
    int RowOf(qint64 id) const;
    bool IsPending(int row) const;
    void FillRow(qint64 id, const ImageInfo& info);
    void ExchangeItems(int target);
    // "Pages" of some row is above `limit`; rows still being read do not count.
    bool AnyRowWithPagesAbove(int limit) const;
    void CancelAdds();
    void SetListButtons(bool enabled);
    // "Convert each page to new Pdf" on or off; turned off while chosen, the choice goes to one PDF.
    void EnablePageMode(bool enabled);
    // The Convert button in its place, or the Stop button there while converting.
    void ShowStopButton(bool converting);
    void PlaceConvertButton();
    void SetTabOrder();
    // Names of the rows marked unreadable.
    QStringList UnreadableRows() const;
    void SayWhatWasFinished(const ConversionOutcome& outcome);
    // Takes a drag of local files as a copy; false (and ignored) for anything else or while converting.
    bool AcceptFileDrag(QDropEvent* event) const;

    TForm2* form2_ = nullptr;
    TForm3* form3_ = nullptr;
    TForm5* form5_ = nullptr;
    std::unique_ptr<WindowDialogs> dialogs_;
    QPixmap background_;

    qint64 nextRowId_ = 1;
    QSet<qint64> pending_;
    qint64 previewWaitingFor_ = 0; // a selected row whose page count is not known yet
    QList<QFutureWatcher<ImageInfo>*> adds_;
    QThreadPool infoPool_;

    qint64 previewedId_ = 0; // the row the preview shows
    QString previewLook_;    // what the preview draws now
    QTimer* previewLookTimer_ = nullptr; // settings changed in their dialog: the preview follows shortly

    bool converting_ = false;
    std::atomic<int> stop_{0}; // read by the driver on its thread
    bool closeWhenStopped_ = false;
    PromptGate prompts_;
    QWidget* content_ = nullptr;     // everything in the window, inside its scroll area
    QWidget* convertSlot_ = nullptr; // where the Convert button, or Stop in its place, is laid
    ConversionOutcome lastOutcome_;
    QFutureWatcher<ConversionOutcome> conversion_;
    QThreadPool conversionPool_;

    // Scanned pages wait here until their rows are removed or the window closes.
    std::unique_ptr<TPrivateTempFolder> scans_;
    int nextScanNumber_ = 1;
    // Scanned pages' files that a completed conversion took, and those the running one takes.
    QSet<QString> convertedScans_;
    QStringList scansInConversion_;
    // Scanned pages not yet converted go only when the user agrees (clearing the list, closing the window).
    bool MayDiscardScans();
    ScanDialog* scanDialog_ = nullptr;
    std::optional<QPoint> scanOffset_; // the Scan dialog's place from the window's top-left corner
};

} // namespace pictavo
