/*
 * Lists SANE scanners and their sources, then scans pages into a folder that the window supplies,
 * emitting each page as it is written. Every blocking call runs on pool_, a one-thread pool,
 * through three watchers: listing_ for the device list, sources_ for the chosen device's sources
 * and scan_ for the scan itself. Their finished handlers update the widgets on the dialog's
 * thread. The scan worker reaches the dialog only through queued calls and the stop_ flag, which
 * StopScan and the destructor set. The first show starts RefreshDevices, and its ListingDone keeps
 * the earlier choice and asks for that device's sources.
 */
#include "app/scan_dialog.h"

#include "app/window_dialogs.h"

#include <QComboBox>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace pictavo {

namespace {

// Creates, names and stores a widget in one statement.
template <class T> T* Named(T* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QString Text(const std::string& text) { return QString::fromStdString(text); }

} // namespace

// folder_ is called at each scan start and may throw, which reports an error and cancels the scan;
// nextNumber_ gives the number of each scan's first page. The dialog keeps a reference to dialogs,
// which must outlive it.
ScanDialog::ScanDialog(QWidget* parent, WindowDialogs& dialogs, std::function<std::filesystem::path()> folder,
                       std::function<int()> nextNumber)
    : QDialog(parent), dialogs_(dialogs), folder_(std::move(folder)), nextNumber_(std::move(nextNumber)) {
    setObjectName(QStringLiteral("ScanDialog"));
    setWindowTitle(tr("Scan"));
    // One SANE call at a time runs anyway; one worker keeps listing and scanning in order.
    pool_.setMaxThreadCount(1);

    ComboBoxScanner = Named(new QComboBox(this), "ComboBoxScanner");
    ComboBoxScanner->setMinimumWidth(260);
    ButtonRefresh = Named(new QPushButton(tr("Refresh"), this), "ButtonRefresh");
    ButtonRefresh->setToolTip(tr("Look for scanners again"));
    ComboBoxSource = Named(new QComboBox(this), "ComboBoxSource");
    SpinBoxResolution = Named(new QSpinBox(this), "SpinBoxResolution");
    SpinBoxResolution->setRange(10, 4800);
    SpinBoxResolution->setValue(300);
    SpinBoxResolution->setSuffix(tr(" dpi"));
    ComboBoxMode = Named(new QComboBox(this), "ComboBoxMode");
    ComboBoxMode->addItem(tr("Colour"), static_cast<int>(TScanMode::Color));
    ComboBoxMode->addItem(tr("Grey"), static_cast<int>(TScanMode::Gray));
    ComboBoxMode->addItem(tr("Line art"), static_cast<int>(TScanMode::Lineart));
    // Index 1 makes Grey the starting mode; each item's data holds the TScanMode value that
    // Request reads back.
    ComboBoxMode->setCurrentIndex(1);
    SpinBoxPages = Named(new QSpinBox(this), "SpinBoxPages");
    // The special text shows at the range minimum, so the range must keep starting at 0 for
    // "Automatic" to mean 0.
    SpinBoxPages->setRange(0, 10000);
    // 0: one page from a flatbed, every sheet from a feeder.
    SpinBoxPages->setSpecialValueText(tr("Automatic"));
    SpinBoxPages->setToolTip(tr("Automatic: one page from the flatbed, every sheet from the feeder"));
    ProgressBarScan = Named(new QProgressBar(this), "ProgressBarScan");
    ProgressBarScan->setRange(0, 100);
    ProgressBarScan->setValue(0);
    LabelStatus = Named(new QLabel(this), "LabelStatus");
    LabelStatus->setWordWrap(true);
    ButtonScan = Named(new QPushButton(tr("Scan"), this), "ButtonScan");
    ButtonScan->setDefault(true);
    ButtonStop = Named(new QPushButton(tr("Stop"), this), "ButtonStop");
    ButtonStop->setEnabled(false);
    ButtonClose = Named(new QPushButton(tr("Close"), this), "ButtonClose");

    auto* scannerRow = new QHBoxLayout;
    scannerRow->addWidget(ComboBoxScanner, 1);
    scannerRow->addWidget(ButtonRefresh);
    auto* form = new QFormLayout;
    form->addRow(tr("Scanner:"), scannerRow);
    form->addRow(tr("Source:"), ComboBoxSource);
    form->addRow(tr("Resolution:"), SpinBoxResolution);
    form->addRow(tr("Mode:"), ComboBoxMode);
    form->addRow(tr("Pages:"), SpinBoxPages);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ButtonScan);
    buttons->addWidget(ButtonStop);
    buttons->addWidget(ButtonClose);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(ProgressBarScan);
    layout->addWidget(LabelStatus);
    layout->addLayout(buttons);

    connect(ButtonRefresh, &QPushButton::clicked, this, &ScanDialog::RefreshDevices);
    connect(ButtonScan, &QPushButton::clicked, this, &ScanDialog::StartScan);
    connect(ButtonStop, &QPushButton::clicked, this, &ScanDialog::StopScan);
    connect(ButtonClose, &QPushButton::clicked, this, &ScanDialog::reject);
    connect(ComboBoxScanner, &QComboBox::currentIndexChanged, this, &ScanDialog::DeviceChanged);
    connect(&listing_, &QFutureWatcher<Listing>::finished, this, &ScanDialog::ListingDone);
    // The source box is enabled only when the device reports sources; while it is disabled,
    // Request sends an empty source.
    connect(&sources_, &QFutureWatcher<Sources>::finished, this, [this] {
        const Sources result = sources_.result();
        if (result.device != ComboBoxScanner->currentData().toString()) return; // another device meanwhile
        ComboBoxSource->clear();
        ComboBoxSource->addItems(result.sources);
        ComboBoxSource->setEnabled(!result.sources.isEmpty());
        if (!result.error.isEmpty()) LabelStatus->setText(result.error);
    });
    // SetScanning(false) runs first so the controls come back whatever the outcome. An error
    // outranks a stop, and a warning is shown only after a complete scan without errors.
    connect(&scan_, &QFutureWatcher<Result>::finished, this, [this] {
        const Result result = scan_.result();
        SetScanning(false);
        if (!result.error.isEmpty()) {
            LabelStatus->setText(result.error);
            dialogs_.ShowError(this, result.error);
        } else if (result.outcome.cancelled) {
            LabelStatus->setText(tr("The scan was stopped; %n page(s) scanned.", nullptr, result.outcome.pages));
        } else {
            LabelStatus->setText(tr("%n page(s) scanned.", nullptr, result.outcome.pages));
            if (!result.outcome.warning.empty())
                dialogs_.ShowWarning(this, Text("scanner \"" + Request().device + "\": " + result.outcome.warning));
        }
        // scanFinished is emitted before a pending close, so receivers get it while the dialog is
        // still open.
        emit scanFinished();
        if (closeWhenStopped_) {
            closeWhenStopped_ = false;
            // The base class's reject is called because the stop that reject asked for has now
            // ended.
            QDialog::reject();
        }
    });
}

ScanDialog::~ScanDialog() {
    // The workers write into this dialog's signals and the window's folder: they end first.
    stop_ = 1;
    scan_.waitForFinished();
    listing_.waitForFinished();
    sources_.waitForFinished();
    // sources_ watches only its latest request, so waiting on pool_ also covers earlier source
    // queries that are still queued.
    pool_.waitForDone();
}

// Does nothing while a scan or listing runs, so it cannot replace their live status.
void ScanDialog::ForgetLastScan() {
    if (scanning_ || listing_.isRunning()) return;
    LabelStatus->setText(listedStatus_);
    ProgressBarScan->setValue(0);
}

void ScanDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Devices are listed on the first show only; later shows keep the list until Refresh is
    // pressed.
    if (!listedOnce_) RefreshDevices();
}

void ScanDialog::RefreshDevices() {
    // A request made while a listing runs is dropped, not queued.
    if (listing_.isRunning()) return;
    listedOnce_ = true;
    ButtonRefresh->setEnabled(false);
    LabelStatus->setText(tr("Looking for scanners..."));
    listing_.setFuture(QtConcurrent::run(&pool_, [] {
        Listing listing;
        try {
            listing.devices = ListScanners();
        } catch (const std::exception& e) {
            listing.error = Text(e.what());
        }
        return listing;
    }));
}

void ScanDialog::ListingDone() {
    const Listing listing = listing_.result();
    // If a scan started during the listing, Refresh stays off; SetScanning(false) turns it on
    // later.
    ButtonRefresh->setEnabled(!scanning_);
    const QString previous = ComboBoxScanner->currentData().toString();
    {
        // Signals are blocked while the box is refilled, so DeviceChanged does not run for each
        // clear and add; it is called once below. If the earlier device is listed again, it stays
        // selected; otherwise the first item, if any, becomes current.
        const QSignalBlocker block(ComboBoxScanner);
        ComboBoxScanner->clear();
        for (const TScannerInfo& device : listing.devices)
            ComboBoxScanner->addItem(Text(device.vendor + " " + device.model + " (" + device.name + ")"),
                                     Text(device.name));
        const int keep = ComboBoxScanner->findData(previous);
        if (keep >= 0) ComboBoxScanner->setCurrentIndex(keep);
    }
    // listedStatus_ is kept so that ForgetLastScan can restore it after a scan's messages.
    if (!listing.error.isEmpty()) listedStatus_ = listing.error;
    else if (listing.devices.empty()) listedStatus_ = tr("No scanner was found.");
    else listedStatus_ = tr("%n scanner(s) found.", nullptr, static_cast<int>(listing.devices.size()));
    LabelStatus->setText(listedStatus_);
    DeviceChanged();
    emit devicesListed();
}

void ScanDialog::DeviceChanged() {
    ComboBoxSource->clear();
    ComboBoxSource->setEnabled(false);
    const QString device = ComboBoxScanner->currentData().toString();
    // With no scanner chosen, no worker starts and the source box stays empty and disabled.
    if (device.isEmpty()) return;
    sources_.setFuture(QtConcurrent::run(&pool_, [device] {
        // The device name travels with the result so the finished handler can drop answers for a
        // device that is no longer chosen.
        Sources result{device, {}, {}};
        try {
            for (const std::string& source : ScannerSources(device.toStdString())) result.sources << Text(source);
        } catch (const std::exception& e) {
            result.error = Text(e.what());
        }
        return result;
    }));
}

TScanRequest ScanDialog::Request() const {
    TScanRequest request;
    request.device = ComboBoxScanner->currentData().toString().toStdString();
    // A disabled box, for a device without sources or one whose sources are still loading, sends
    // an empty source.
    request.source = ComboBoxSource->isEnabled() ? ComboBoxSource->currentText().toStdString() : std::string();
    request.resolution = SpinBoxResolution->value();
    request.mode = static_cast<TScanMode>(ComboBoxMode->currentData().toInt());
    request.pages = SpinBoxPages->value();
    return request;
}

void ScanDialog::SetScanning(bool scanning) {
    scanning_ = scanning;
    // Only Stop turns on while scanning; Close stays enabled and becomes a stop through reject.
    for (QWidget* w : std::initializer_list<QWidget*>{ComboBoxScanner, ButtonRefresh, ComboBoxSource,
                                                      SpinBoxResolution, ComboBoxMode, SpinBoxPages, ButtonScan})
        w->setEnabled(!scanning);
    // When scanning ends, the source box comes back only if it has entries, so enabled still means
    // it holds usable sources.
    if (!scanning) ComboBoxSource->setEnabled(ComboBoxSource->count() > 0);
    ButtonStop->setEnabled(scanning);
}

void ScanDialog::StartScan() {
    if (scanning_) return;
    const TScanRequest request = Request();
    if (request.device.empty()) {
        dialogs_.ShowError(this, tr("No scanner is chosen. Connect one and press Refresh."));
        return;
    }
    std::filesystem::path folder;
    try {
        // The folder is fetched on the dialog's thread before the worker starts, so a failure is
        // reported without touching the scanner.
        folder = folder_();
    } catch (const std::exception& e) {
        dialogs_.ShowError(this, Text(e.what()));
        return;
    }
    // stop_ is cleared only here, so a stop left over from the previous scan cannot end this one
    // at once.
    stop_ = 0;
    SetScanning(true);
    ProgressBarScan->setValue(0);
    LabelStatus->setText(tr("Scanning..."));
    // Numbers count up in the worker from this value. For example, first = 5 saves the pages as
    // ScanPageName(5).tif, ScanPageName(6).tif and so on in the folder.
    const int first = nextNumber_();
    scan_.setFuture(QtConcurrent::run(&pool_, [this, request, folder, first] {
        Result result;
        int number = first;
        const auto page = [&](TScannedPage scanned) {
            const std::string name = ScanPageName(number++);
            const std::filesystem::path file = folder / (name + ".tif");
            WriteScannedPage(scanned, file);
            // The native path is decoded with the local encoding, the reverse of ToPath's
            // encodeName.
            const QString path = QFile::decodeName(QByteArray::fromStdString(file.native()));
            // pageScanned is emitted on the dialog's thread through a queued call, so its
            // receivers never run on the worker.
            QMetaObject::invokeMethod(this, [this, path, name] { emit pageScanned(path, Text(name)); },
                                      Qt::QueuedConnection);
        };
        const auto progress = [this](int pageNumber, int percent) {
            QMetaObject::invokeMethod(
                this,
                [this, pageNumber, percent] {
                    ProgressBarScan->setValue(percent);
                    // The scanning_ check keeps a late progress call from replacing the status
                    // once scanning has ended.
                    if (scanning_) LabelStatus->setText(tr("Scanning page %1...").arg(pageNumber));
                },
                Qt::QueuedConnection);
        };
        try {
            // Scan reads the stop request through the pointer to stop_ and calls page for each
            // finished page and progress for each update.
            result.outcome = Scan(request, &stop_, page, progress);
        } catch (const std::exception& e) {
            result.error = Text(e.what());
        }
        return result;
    }));
}

void ScanDialog::StopScan() {
    // Does nothing when no scan runs or a stop is already pending.
    if (!scanning_ || stop_.load() != 0) return;
    stop_ = 1;
    ButtonStop->setEnabled(false);
    LabelStatus->setText(tr("Stopping..."));
}

void ScanDialog::reject() {
    // The scanner is stopped first; the dialog closes when it has.
    if (scanning_) {
        // This path also serves Escape; closeWhenStopped_ tells the scan's finished handler to
        // close the dialog once the worker returns.
        closeWhenStopped_ = true;
        StopScan();
        return;
    }
    QDialog::reject();
}

} // namespace pictavo
