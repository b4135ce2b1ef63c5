// The Scan dialog: a scanner, its source, resolution, mode and number of pages. Devices are listed and pages
// scanned on a worker thread; each page, written into the window's private temporary folder, is handed to
// the window as soon as it is complete, so that it appears in the list while the next one is scanned.
#pragma once

#include "platform/imaging/scanner.h"

#include <QDialog>
#include <QFutureWatcher>
#include <QStringList>
#include <QThreadPool>

#include <atomic>
#include <filesystem>
#include <functional>
#include <vector>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;

namespace pictavo {

class WindowDialogs;

class ScanDialog : public QDialog {
    Q_OBJECT
public:
    // `folder` gives the folder the pages are written to (made on first use; throws std::runtime_error);
    // `nextNumber` the number the next scanned page takes ("Scan 4").
    ScanDialog(QWidget* parent, WindowDialogs& dialogs, std::function<std::filesystem::path()> folder,
               std::function<int()> nextNumber);
    ~ScanDialog() override;

    bool IsScanning() const { return scanning_; }
    bool IsListing() const { return listing_.isRunning(); }
    // The request the controls make now.
    TScanRequest Request() const;
    // Before the dialog opens again: the last scan's status gives way to what the device list said.
    void ForgetLastScan();

    QComboBox* ComboBoxScanner;
    QPushButton* ButtonRefresh;
    QComboBox* ComboBoxSource;
    QSpinBox* SpinBoxResolution;
    QComboBox* ComboBoxMode;
    QSpinBox* SpinBoxPages;
    QProgressBar* ProgressBarScan;
    QLabel* LabelStatus;
    QPushButton* ButtonScan;
    QPushButton* ButtonStop;
    QPushButton* ButtonClose;

signals:
    // A page is complete: its file and its name ("Scan 3").
    void pageScanned(const QString& path, const QString& name);
    void devicesListed();
    void scanFinished();

public slots:
    // Lists the devices again, off the window's thread.
    void RefreshDevices();
    void StartScan();
    // Cancels the scan under way; the pages complete before it stay.
    void StopScan();
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString listedStatus_; // what the last listing of devices said
    struct Listing {
        std::vector<TScannerInfo> devices;
        QString error;
    };
    struct Sources {
        QString device;
        QStringList sources;
        QString error;
    };
    struct Result {
        TScanOutcome outcome;
        QString error;
    };
    void ListingDone();
    void DeviceChanged();
    void SetScanning(bool scanning);

    WindowDialogs& dialogs_;
    std::function<std::filesystem::path()> folder_;
    std::function<int()> nextNumber_;
    bool listedOnce_ = false;
    bool scanning_ = false;
    bool closeWhenStopped_ = false;
    std::atomic<int> stop_{0};
    QThreadPool pool_;
    QFutureWatcher<Listing> listing_;
    QFutureWatcher<Sources> sources_;
    QFutureWatcher<Result> scan_;
};

} // namespace pictavo
