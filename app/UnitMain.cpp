#include "app/UnitMain.h"

#include "app/UnitAbout.h"
#include "app/dropped_files.h"
#include "app/open_filter.h"
#include "app/page_preview.h"
#include "app/scan_dialog.h"
#include "app/thumbnail_view.h"
#include "app/window_dialogs.h"
#include "app/window_host.h"
#include "conversion/version.h"
#include "settings/UnitOutput.h"
#include "settings/UnitSettings.h"
#include "platform/temp/temp_folder.h"
#include "settings/output_settings_key.h"
#include "settings/page_image_store.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QSlider>
#include <QTimer>
#include <QSignalBlocker>
#include <QStyle>
#include <QTableWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <utility>

#ifdef __linux__
#include <sys/resource.h>
#include <unistd.h>
#endif

// Resources of a static library are registered by hand; this must sit outside any namespace.
static void InitPictures() {
    Q_INIT_RESOURCE(pictavo);
}

namespace pictavo {

namespace {

constexpr int kRowIdRole = Qt::UserRole;
// A scanned page's name ("Scan 2"); none for a file's row.
constexpr int kScanNameRole = Qt::UserRole + 1;

const char* const kAutoSettingsNote = QT_TRANSLATE_NOOP(
    "pictavo::TForm1", "Note: Auto settings option is faster and automatically set pdf page size according to image size "
              "and preserves image color value.");

constexpr QKeyCombination kConvertKeys = Qt::CTRL | Qt::Key_Return;

// A button's tooltip with the keys that press it.
QString WithKeys(const QString& tip, const QKeySequence& keys) {
    return tip + QStringLiteral(" (%1)").arg(keys.toString(QKeySequence::NativeText));
}

QTableWidgetItem* Cell(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable); // no editing in place
    return item;
}

QToolButton* PictureButton(QWidget* parent, const char* name, const char* picture, const QString& tip,
                           const QSize& size, QSize iconSize = QSize(40, 40)) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(QIcon(QStringLiteral(":/pictures/%1.png").arg(QString::fromLatin1(picture))));
    button->setIconSize(iconSize);
    button->setToolTip(tip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(size);
    return button;
}

QLabel* LinkLabel(QWidget* parent, const char* name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setCursor(Qt::PointingHandCursor);
    // Reached with Tab and pressed with Enter or Space, like a button.
    label->setFocusPolicy(Qt::TabFocus);
    label->setStyleSheet(QStringLiteral("QLabel { color: white; text-decoration: underline; }"
                                        "QLabel:focus { border: 1px dotted white; }"));
    return label;
}

// A white sheet with a folded corner and "PDF" on it, drawn so that it is sharp at any scale; the word of
// the Convert button stands beside it as translated text.
QIcon PdfPageIcon() {
    QIcon icon;
    for (int size : {32, 64, 96}) {
        QPixmap picture(size, size);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        const double unit = size / 32.0;
        const double left = 5 * unit, top = 1 * unit, right = 27 * unit, bottom = 31 * unit, fold = 8 * unit;
        QPainterPath sheet;
        sheet.moveTo(left, top);
        sheet.lineTo(right - fold, top);
        sheet.lineTo(right, top + fold);
        sheet.lineTo(right, bottom);
        sheet.lineTo(left, bottom);
        sheet.closeSubpath();
        painter.fillPath(sheet, Qt::white);
        QPainterPath corner;
        corner.moveTo(right - fold, top);
        corner.lineTo(right - fold, top + fold);
        corner.lineTo(right, top + fold);
        corner.closeSubpath();
        painter.fillPath(corner, QColor(0xd0, 0xd0, 0xd0));
        QFont font(QStringLiteral("Sans"));
        font.setBold(true);
        font.setPixelSize(static_cast<int>(9 * unit));
        painter.setFont(font);
        painter.setPen(QColor(0xc6, 0x28, 0x28));
        painter.drawText(QRectF(left, top + 12 * unit, right - left, 12 * unit), Qt::AlignCenter,
                         QStringLiteral("PDF"));
        painter.end();
        icon.addPixmap(picture);
    }
    return icon;
}

// Reading files for the list yields the cores to the window's thread: on a busy machine the window answers
// first and the columns fill a little later. The pool's threads do nothing else, so it is lowered once.
ImageInfo ReadImageInfoInTheBackground(const QString& path) {
#ifdef __linux__
    thread_local bool lowered = false;
    if (!lowered) {
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10); // this thread only, on Linux
        lowered = true;
    }
#endif
    return ReadImageInfo(path);
}

} // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent), dialogs_(std::make_unique<WindowDialogs>()) {
    InitPictures();
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Pictavo Converter"));
    // Several sizes, so the title bar and the task switcher stay sharp at any scaling.
    QIcon icon;
    for (int size : {48, 64, 128, 256}) icon.addFile(QStringLiteral(":/pictures/pictavo-%1.png").arg(size));
    setWindowIcon(icon);
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPixelSize(12);
    setFont(tahoma);
    background_ = QPixmap(QStringLiteral(":/pictures/background.png"));
    // The list and the preview take no drops themselves, so a drop anywhere on the window lands here.
    setAcceptDrops(true);

    infoPool_.setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
    conversionPool_.setMaxThreadCount(1);

    CreateControls();
    previewLookTimer_ = new QTimer(this);
    previewLookTimer_->setSingleShot(true);
    previewLookTimer_->setInterval(150);
    connect(previewLookTimer_, &QTimer::timeout, this, &TForm1::ShowPreviewLook);
    ShowPreviewLook();
    // It may be resized and maximised; smaller than its contents, they scroll.
    setMinimumSize(320, 240);
    resize(DefaultSize());

    connect(&conversion_, &QFutureWatcher<ConversionOutcome>::finished, this, [this] {
        lastOutcome_ = conversion_.result();
        if (lastOutcome_.status == ConversionOutcome::Status::Completed)
            for (const QString& path : std::as_const(scansInConversion_)) convertedScans_.insert(path);
        Panel1->setEnabled(true);
        Panel5->setEnabled(true);
        ShowStopButton(false);
        converting_ = false;
        const bool closing = std::exchange(closeWhenStopped_, false);
        if (lastOutcome_.stopped && !closing) SayWhatWasFinished(lastOutcome_);
        emit conversionFinished();
        if (closing) close();
    });

    // Escape stops a conversion wherever the focus is in the window.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &TForm1::StopConversion);
    // Ctrl+O adds files and Ctrl+Return converts wherever the focus is, when their buttons could be pressed.
    auto* open = new QShortcut(QKeySequence::Open, this);
    connect(open, &QShortcut::activated, this, [this] {
        if (SpeedButtonAddFile->isEnabled() && Panel1->isEnabled()) SpeedButtonAddFileClick();
    });
    for (const QKeySequence& keys : {QKeySequence(kConvertKeys), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* convert = new QShortcut(keys, this);
        connect(convert, &QShortcut::activated, this, [this] {
            if (!converting_ && Panel5->isEnabled()) SpeedButtonConvertClick();
        });
    }
    SpeedButtonAddFile->setToolTip(WithKeys(SpeedButtonAddFile->toolTip(), QKeySequence::Open));
    auto* help = new QShortcut(QKeySequence::HelpContents, this);
    connect(help, &QShortcut::activated, this, &TForm1::Label10Click);
}

TForm1::~TForm1() {
    CancelAdds();
    stop_ = 1;
    // A running conversion may be waiting for an answer from this thread.
    while (conversion_.isRunning()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Its scan writes into the folder that goes with this window.
    delete scanDialog_;
}

void TForm1::CreateControls() {
    const QString panelStyle = QStringLiteral(
        "QFrame#%1 { background: rgba(241, 245, 250, 240); border: 1px solid #0b1d30; border-radius: 6px; }");

    // Everything sits in a scroll area that shows no bars while the window is as large as its contents: on a
    // small screen at a large scale the window still fits, and its texts stay whole.
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    content_ = new QWidget;
    scroll->setWidget(content_);
    // The window's background picture shows through (setWidget turned filling on).
    content_->setAutoFillBackground(false);
    auto* windowLayout = new QVBoxLayout(this);
    windowLayout->setContentsMargins(0, 0, 0, 0);
    windowLayout->addWidget(scroll);

    auto* panel1 = new QFrame(content_);
    panel1->setObjectName(QStringLiteral("Panel1"));
    panel1->setStyleSheet(panelStyle.arg(QStringLiteral("Panel1")));
    Panel1 = panel1;

    ListView1 = new QTableWidget(0, 4, Panel1);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setMinimumSize(240, 120);
    ListView1->setHorizontalHeaderLabels(
        {tr("File Name"), tr("Pages"), tr("Width x Height"), tr("File Path")});
    ListView1->verticalHeader()->hide();
    ListView1->verticalHeader()->setDefaultSectionSize(20);
    ListView1->horizontalHeader()->setHighlightSections(false);
    ListView1->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    ListView1->setColumnWidth(ColumnFileName, 150);
    ListView1->setColumnWidth(ColumnPages, 60);
    ListView1->setColumnWidth(ColumnSize, 120);
    ListView1->setColumnWidth(ColumnFilePath, 100);
    // The path takes the rest of the width: no empty band right of it.
    ListView1->horizontalHeader()->setStretchLastSection(true);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Several rows at once (Shift, Ctrl, Ctrl+A) can be removed together.
    ListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setShowGrid(true);
    ListView1->setWordWrap(false);
    ListView1->setTabKeyNavigation(false);
    QFont listFont(QStringLiteral("Tahoma"));
    listFont.setPixelSize(13);
    ListView1->setFont(listFont);
    QPalette listPalette = ListView1->palette();
    listPalette.setColor(QPalette::Text, QColor(128, 128, 128));
    ListView1->setPalette(listPalette);
    ListView1->installEventFilter(this);
    ListView1->viewport()->installEventFilter(this);

    SpeedButtonAddFile = PictureButton(Panel1, "SpeedButtonAddFile", "add", tr("Add files"), QSize(52, 52));
    // Beneath the column of list buttons: pages from a scanner come into the list as the files do.
    SpeedButtonScan = new QToolButton(Panel1);
    SpeedButtonScan->setObjectName(QStringLiteral("SpeedButtonScan"));
    SpeedButtonScan->setText(tr("Sca&n"));
    SpeedButtonScan->setToolTip(tr("Scan pages into the list"));
    SpeedButtonScan->setMinimumSize(52, 52);
    SpeedButtonRemove =
        PictureButton(Panel1, "SpeedButtonRemove", "remove", tr("Remove the selected file"), QSize(52, 52));
    SpeedButtonClear = PictureButton(Panel1, "SpeedButtonClear", "clear", tr("Clear the list"), QSize(52, 52));
    SpeedButtonUp = PictureButton(Panel1, "SpeedButtonUp", "up", tr("Move the selected file up"), QSize(52, 52));
    SpeedButtonDown =
        PictureButton(Panel1, "SpeedButtonDown", "down", tr("Move the selected file down"), QSize(52, 52));

    CheckBoxAutoSettings = new QCheckBox(tr("&Auto Settings"), Panel1);
    CheckBoxAutoSettings->setObjectName(QStringLiteral("CheckBoxAutoSettings"));
    Label3 = new QLabel(tr("Other Options:"), Panel1);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    SpeedButtonSettings =
        PictureButton(Panel1, "SpeedButtonSettings", "settings", tr("Page and image settings"), QSize(48, 48));
    SpeedButtonAdvSettings =
        PictureButton(Panel1, "SpeedButtonAdvSettings", "output",
                      tr("Output properties, security and bookmark settings"), QSize(48, 48));

    LabelOutputMarks = new QLabel(Panel1);
    LabelOutputMarks->setObjectName(QStringLiteral("LabelOutputMarks"));
    LabelOutputMarks->setAlignment(Qt::AlignCenter);
    LabelOutputMarks->setStyleSheet(QStringLiteral("QLabel { color: #b3261e; }"));
    QFont marksFont = font();
    marksFont.setPixelSize(11);
    marksFont.setBold(true);
    LabelOutputMarks->setFont(marksFont);
    // Room for either mark in this language, kept while it is hidden, so that nothing moves when it shows.
    const QFontMetrics marks(marksFont);
    LabelOutputMarks->setMinimumWidth(
        std::max({66, marks.horizontalAdvance(tr("Protected")) + 6, marks.horizontalAdvance(tr("PDF/A")) + 6}));
    QSizePolicy marksPolicy = LabelOutputMarks->sizePolicy();
    marksPolicy.setRetainSizeWhenHidden(true);
    LabelOutputMarks->setSizePolicy(marksPolicy);

    auto* listButtons = new QVBoxLayout;
    listButtons->setSpacing(4);
    for (QWidget* w : std::initializer_list<QWidget*>{SpeedButtonAddFile, SpeedButtonRemove, SpeedButtonClear,
                                                      SpeedButtonUp, SpeedButtonDown})
        listButtons->addWidget(w);
    listButtons->addStretch();
    listButtons->addWidget(SpeedButtonScan);
    auto* options = new QHBoxLayout;
    options->setSpacing(4);
    options->addWidget(CheckBoxAutoSettings);
    options->addStretch();
    options->addWidget(Label3);
    options->addWidget(SpeedButtonSettings);
    options->addWidget(SpeedButtonAdvSettings);
    options->addWidget(LabelOutputMarks);
    auto* panel1Layout = new QGridLayout(Panel1);
    panel1Layout->setContentsMargins(10, 10, 2, 4);
    panel1Layout->setHorizontalSpacing(8);
    panel1Layout->setVerticalSpacing(4);
    panel1Layout->addWidget(ListView1, 0, 0);
    panel1Layout->addLayout(listButtons, 0, 1);
    panel1Layout->addLayout(options, 1, 0, 1, 2);
    panel1Layout->setRowStretch(0, 1);
    panel1Layout->setColumnStretch(0, 1);

    ImagingMView2 = new ThumbnailView(content_);
    ImagingMView2->setObjectName(QStringLiteral("ImagingMView2"));
    ImagingMView2->setMinimumWidth(ThumbnailView::kThumbWidth + 40);
    LabelPreview = new QLabel(tr("Click on item to see the preview"), content_);
    LabelPreview->setObjectName(QStringLiteral("LabelPreview"));
    LabelPreview->setWordWrap(true);
    LabelPreview->setAlignment(Qt::AlignCenter);
    LabelPreview->setAttribute(Qt::WA_TransparentForMouseEvents);
    LabelPreview->setContentsMargins(16, 0, 16, 0);
    QFont previewFont = font();
    previewFont.setPixelSize(19);
    LabelPreview->setFont(previewFont);
    QPalette previewPalette = LabelPreview->palette();
    previewPalette.setColor(QPalette::WindowText, Qt::blue);
    LabelPreview->setPalette(previewPalette);

    auto* panel5 = new QFrame(content_);
    panel5->setObjectName(QStringLiteral("Panel5"));
    panel5->setStyleSheet(panelStyle.arg(QStringLiteral("Panel5")));
    Panel5 = panel5;

    Label2 = new QLabel(tr("Output Settings:"), Panel5);
    Label2->setObjectName(QStringLiteral("Label2"));
    QFont heading = font();
    heading.setBold(true);
    heading.setUnderline(true);
    Label2->setFont(heading);
    RadioBCtoSinglePdf = new QRadioButton(tr("Convert to &single Pdf: "), Panel5);
    RadioBCtoSinglePdf->setObjectName(QStringLiteral("RadioBCtoSinglePdf"));
    RadioBCtoSinglePdf->setChecked(true);
    ComboBox1 = new QComboBox(Panel5);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    for (std::string_view item : kNamePatternItems) ComboBox1->addItem(QString::fromLatin1(item));
    ComboBox1->setCurrentIndex(kDefaultNamePattern);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    ComboBox1->setMinimumWidth(290);
    RadioBCImagetoNewPdf = new QRadioButton(tr("Convert each &image to new Pdf"), Panel5);
    RadioBCImagetoNewPdf->setObjectName(QStringLiteral("RadioBCImagetoNewPdf"));
    RadioBCPagetoPdf = new QRadioButton(tr("Convert each &page to new Pdf"), Panel5);
    RadioBCPagetoPdf->setObjectName(QStringLiteral("RadioBCPagetoPdf"));
    RadioBCPagetoPdf->setEnabled(false);
    Label1 = new QLabel(tr("(for multipage tiff files.)"), Panel5);
    Label1->setObjectName(QStringLiteral("Label1"));
    SpeedButtonConvert = new QToolButton(Panel5);
    SpeedButtonConvert->setObjectName(QStringLiteral("SpeedButtonConvert"));
    SpeedButtonConvert->setCursor(Qt::PointingHandCursor);
    QFont convertFont = font();
    convertFont.setPixelSize(22);
    convertFont.setBold(true);
    SpeedButtonConvert->setFont(convertFont);
    SpeedButtonConvert->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    SpeedButtonConvert->setIconSize(QSize(32, 32));
    // The button is laid over this slot rather than into a layout: while converting it leaves the disabled
    // panel for the window, in the same place. The slot is as large as the button's widest text.
    convertSlot_ = new QWidget(Panel5);
    QSize convertSize(160, 68);
    SpeedButtonConvert->setIcon(PdfPageIcon());
    for (const QString& text : {tr("&Convert"), tr("Stop"), tr("Stopping")}) {
        SpeedButtonConvert->setText(text);
        convertSize = convertSize.expandedTo(SpeedButtonConvert->sizeHint() + QSize(24, 0));
    }
    convertSlot_->setFixedSize(convertSize);
    convertSlot_->installEventFilter(this);

    auto* single = new QHBoxLayout;
    single->addWidget(RadioBCtoSinglePdf);
    single->addWidget(ComboBox1);
    single->addStretch();
    auto* perPage = new QHBoxLayout;
    perPage->addWidget(RadioBCPagetoPdf);
    perPage->addWidget(Label1);
    perPage->addStretch();
    auto* modes = new QVBoxLayout;
    modes->setSpacing(2);
    modes->addWidget(Label2);
    modes->addLayout(single);
    // As wide as its text: a click right of it, where nothing shows, chooses nothing.
    modes->addWidget(RadioBCImagetoNewPdf, 0, Qt::AlignLeft);
    modes->addLayout(perPage);
    auto* panel5Layout = new QHBoxLayout(Panel5);
    panel5Layout->setContentsMargins(10, 4, 12, 6);
    panel5Layout->addLayout(modes, 1);
    panel5Layout->addWidget(convertSlot_, 0, Qt::AlignVCenter);

    ProgressBar1 = new QProgressBar(content_);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setFixedHeight(18);
    // Its band stays while it is hidden, so that the window does not jump when a conversion starts.
    QSizePolicy progressPolicy = ProgressBar1->sizePolicy();
    progressPolicy.setRetainSizeWhenHidden(true);
    ProgressBar1->setSizePolicy(progressPolicy);
    ProgressBar1->hide();

    LabelAbout = LinkLabel(content_, "LabelAbout", tr("About"));
    Label10 = LinkLabel(content_, "Label10", tr("Help"));
    LabelAbout->installEventFilter(this);
    Label10->installEventFilter(this);

    auto* links = new QHBoxLayout;
    links->setSpacing(12);
    links->addStretch();
    links->addWidget(LabelAbout);
    links->addWidget(Label10);
    auto* preview = new QGridLayout;
    preview->addWidget(ImagingMView2, 0, 0);
    preview->addWidget(LabelPreview, 0, 0);
    // The list and the preview share the room the window gets, the list the larger part.
    auto* middle = new QHBoxLayout;
    middle->setSpacing(10);
    middle->addWidget(Panel1, 8);
    middle->addLayout(preview, 3);
    auto* contentLayout = new QVBoxLayout(content_);
    contentLayout->setContentsMargins(12, 6, 12, 6);
    contentLayout->setSpacing(8);
    contentLayout->addLayout(links);
    contentLayout->addLayout(middle, 1);
    contentLayout->addWidget(Panel5);
    contentLayout->addWidget(ProgressBar1);

    // Start: everything that needs rows waits for them.
    for (QWidget* w : std::initializer_list<QWidget*>{SpeedButtonRemove, SpeedButtonClear, SpeedButtonUp,
                                                      SpeedButtonDown, CheckBoxAutoSettings, SpeedButtonSettings,
                                                      SpeedButtonAdvSettings})
        w->setEnabled(false);

    connect(SpeedButtonAddFile, &QToolButton::clicked, this, &TForm1::SpeedButtonAddFileClick);
    connect(SpeedButtonScan, &QToolButton::clicked, this, &TForm1::SpeedButtonScanClick);
    connect(SpeedButtonRemove, &QToolButton::clicked, this, &TForm1::SpeedButtonRemoveClick);
    connect(SpeedButtonClear, &QToolButton::clicked, this, &TForm1::SpeedButtonClearClick);
    connect(SpeedButtonUp, &QToolButton::clicked, this, &TForm1::SpeedButtonUpClick);
    connect(SpeedButtonDown, &QToolButton::clicked, this, &TForm1::SpeedButtonDownClick);
    connect(SpeedButtonSettings, &QToolButton::clicked, this, &TForm1::SpeedButtonSettingsClick);
    connect(SpeedButtonAdvSettings, &QToolButton::clicked, this, &TForm1::SpeedButtonAdvSettingsClick);
    connect(SpeedButtonConvert, &QToolButton::clicked, this, &TForm1::SpeedButtonConvertClick);
    connect(CheckBoxAutoSettings, &QCheckBox::clicked, this, &TForm1::CheckBoxAutoSettingsClick);
    connect(RadioBCtoSinglePdf, &QRadioButton::clicked, this, &TForm1::RadioBCtoSinglePdfClick);
    connect(RadioBCImagetoNewPdf, &QRadioButton::clicked, this, &TForm1::RadioBCImagetoNewPdfClick);
    connect(RadioBCPagetoPdf, &QRadioButton::clicked, this, &TForm1::RadioBCPagetoPdfClick);
    connect(ComboBox1, &QComboBox::activated, this, &TForm1::ComboBox1Change);
    // The preview follows the selection, however it moves.
    connect(ListView1->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (ListView1->rowCount() > 0) SelectItem();
    });

    ShowStopButton(false);
    ShowOutputMarks();
}

QSize TForm1::DefaultSize() const {
    // The form's own size, or more where a language's texts need it.
    return QSize(kClientWidth, kClientHeight).expandedTo(content_->minimumSizeHint());
}

void TForm1::FitToScreen() {
    const QScreen* screen = this->screen();
    if (!screen) return;
    const QRect available = screen->availableGeometry();
    // Before the first show the frame is not known: room for a title bar is kept all the same.
    QSize frame = frameGeometry().size() - size();
    frame = frame.expandedTo(QSize(8, 40));
    const QSize room = available.size() - frame;
    resize(DefaultSize().boundedTo(room));
    const QSize outer = size() + frame;
    move(available.left() + std::max(0, (available.width() - outer.width()) / 2),
         available.top() + std::max(0, (available.height() - outer.height()) / 2));
}

void TForm1::PlaceConvertButton() {
    QWidget* parent = SpeedButtonConvert->parentWidget();
    SpeedButtonConvert->setGeometry(QRect(convertSlot_->mapTo(parent, QPoint(0, 0)), convertSlot_->size()));
}

void TForm1::ShowOutputMarks() {
    // What the next conversion will read; a store that cannot be read counts as protected, as it does there.
    const OutputSettingsKey key;
    const OutputValues stored = OutputValues::Read(key);
    QStringList marks, tips;
    if (stored.SecurityOn()) {
        marks << tr("Protected");
        tips << tr("The PDF files will be protected with a password (Output Settings).");
    }
    if (stored.ArchivalOn()) {
        marks << tr("PDF/A");
        tips << tr("The PDF files will be archival PDF (PDF/A) (Output Settings).");
    }
    LabelOutputMarks->setText(marks.join(QLatin1Char('\n')));
    LabelOutputMarks->setToolTip(tips.join(QLatin1Char('\n')));
    LabelOutputMarks->setVisible(!marks.isEmpty());
}

// Column by column: the list, its buttons, the options under them, the output choices, Convert, then the
// two links.
void TForm1::SetTabOrder() {
    const QList<QWidget*> chain = {ListView1,         SpeedButtonAddFile,     SpeedButtonRemove,  SpeedButtonClear,
                                   SpeedButtonUp,     SpeedButtonDown,        SpeedButtonScan,    CheckBoxAutoSettings, SpeedButtonSettings,
                                   SpeedButtonAdvSettings, RadioBCtoSinglePdf, ComboBox1,         RadioBCImagetoNewPdf,
                                   RadioBCPagetoPdf,  SpeedButtonConvert,     LabelAbout,         Label10};
    for (qsizetype i = 1; i < chain.size(); ++i) setTabOrder(chain[i - 1], chain[i]);
}

void TForm1::AttachForms(TForm2* form2, TForm3* form3, TForm5* form5) {
    form2_ = form2;
    form3_ = form3;
    form5_ = form5;
    // However the output dialog is left, the marks follow what it stored.
    if (form3_) connect(form3_, &QDialog::finished, this, &TForm1::ShowOutputMarks);
    // The page and image settings of the last run come back, and are kept whenever their dialog is left.
    if (form2_) {
        form2_->SetSettings(ReadPageImageSettings(OutputSettingsKey()));
        connect(form2_, &QDialog::finished, this, [this] {
            OutputSettingsKey key;
            WritePageImageSettings(key, form2_->Settings());
            ShowPreviewLook();
        });
        // The preview follows the settings as they are changed, the dialog still open.
        const auto later = [this] { previewLookTimer_->start(); };
        for (QAbstractButton* button : form2_->findChildren<QAbstractButton*>())
            connect(button, &QAbstractButton::toggled, this, later);
        for (QComboBox* box : form2_->findChildren<QComboBox*>())
            connect(box, &QComboBox::currentIndexChanged, this, later);
        for (QLineEdit* edit : form2_->findChildren<QLineEdit*>())
            connect(edit, &QLineEdit::textChanged, this, later);
        for (QSlider* slider : form2_->findChildren<QSlider*>())
            connect(slider, &QSlider::valueChanged, this, later);
    }
    ShowPreviewLook();
}

QString TForm1::PreviewLookKey(const PreviewLook& look) {
    if (look.autoSettings) return QStringLiteral("auto");
    const PageImageSettings& s = look.settings;
    const std::optional<int> threshold = s.BWThreshold();
    // Only what changes the page's look; the quality of its coding does not show here.
    return QStringList{QString::number(s.ComboBox1), QString::fromStdString(s.EditPageWidth),
                       QString::fromStdString(s.EditPageHeight), QString::number(s.ComboBox3),
                       QString::number(s.ComboBox4), QString::fromStdString(s.EditImageWidth),
                       QString::fromStdString(s.EditImageHeight),
                       QString::number(static_cast<int>(s.SpeedButtonDown)),
                       QString::number(s.CheckBoxFlipHorizontal), QString::number(s.CheckBoxFlipVertical),
                       QString::number(s.CheckBoxNegative), QString::number(s.ComboBox5),
                       QString::number(s.CheckBoxDeskew), QString::number(s.CheckBoxEqualize),
                       QString::number(static_cast<int>(s.ColorButton)),
                       threshold ? QString::number(*threshold) : QString(),
                       QString::number(s.CheckBoxPageFromResolution)}
        .join(QLatin1Char('/'));
}

void TForm1::ShowPreviewLook() {
    PreviewLook look;
    look.autoSettings = CheckBoxAutoSettings->isChecked();
    if (form2_) look.settings = form2_->Settings();
    const QString key = PreviewLookKey(look);
    if (key == previewLook_) return;
    previewLook_ = key;
    // Drawn on the view's workers: reading, effects and layout never hold up the window.
    ImagingMView2->SetRenderer(
        [look](const QString& path, int frame, QSize box) { return RenderPagePreview(path, frame, look, box); },
        key);
}

void TForm1::SetDialogs(std::unique_ptr<WindowDialogs> dialogs) {
    // The Scan dialog answers through the dialogs it was made with: made again with the new ones.
    delete scanDialog_;
    scanDialog_ = nullptr;
    scanOffset_.reset();
    dialogs_ = std::move(dialogs);
}

// --- rows ---------------------------------------------------------------------------------------------------

int TForm1::SelectedRow() const {
    const QList<int> rows = SelectedRows();
    if (rows.isEmpty()) return -1;
    const int current = ListView1->currentRow();
    return rows.contains(current) ? current : rows.front();
}

QList<int> TForm1::SelectedRows() const {
    QList<int> rows;
    for (const QModelIndex& index : ListView1->selectionModel()->selectedRows()) rows << index.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TForm1::SelectRow(int row) {
    ListView1->setCurrentCell(row, ColumnFileName,
                              QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

qint64 TForm1::RowId(int row) const {
    const QTableWidgetItem* item = ListView1->item(row, ColumnFileName);
    return item ? item->data(kRowIdRole).toLongLong() : 0;
}

int TForm1::RowOf(qint64 id) const {
    for (int row = 0; row < ListView1->rowCount(); ++row)
        if (RowId(row) == id) return row;
    return -1;
}

bool TForm1::IsPending(int row) const {
    return pending_.contains(RowId(row));
}

bool TForm1::AnyRowWithPagesAbove(int limit) const {
    for (int row = 0; row < ListView1->rowCount(); ++row)
        if (!IsPending(row) && ListView1->item(row, ColumnPages)->text().toInt() > limit) return true;
    return false;
}

void TForm1::SetListButtons(bool enabled) {
    SpeedButtonRemove->setEnabled(enabled);
    SpeedButtonUp->setEnabled(enabled);
    SpeedButtonDown->setEnabled(enabled);
}

void TForm1::SpeedButtonAddFileClick() {
    const QStringList paths = dialogs_->ChooseFiles(this, OpenDialogNameFilters());
    AddFiles(paths);
}

void TForm1::AddFiles(const QStringList& paths) {
    AddRows(paths, {});
}

void TForm1::SpeedButtonScanClick() {
    if (!scanDialog_) {
        scanDialog_ = new ScanDialog(
            this, *dialogs_,
            [this] {
                if (!scans_) scans_ = std::make_unique<TPrivateTempFolder>();
                return scans_->Path();
            },
            [this] { return nextScanNumber_; });
        connect(scanDialog_, &ScanDialog::pageScanned, this, &TForm1::AddScannedPage);
    }
    scanDialog_->ForgetLastScan();
    // Centred once; afterwards where it was over the window, whatever size the last status gave it.
    if (!scanOffset_) {
        scanDialog_->adjustSize();
        const QRect window = frameGeometry();
        scanOffset_ = CenteredPosition(window, scanDialog_->frameGeometry().size()) - window.topLeft();
    }
    scanDialog_->move(frameGeometry().topLeft() + *scanOffset_);
    dialogs_->ShowModal(scanDialog_);
}

void TForm1::AddScannedPage(const QString& path, const QString& name) {
    nextScanNumber_ = std::max(nextScanNumber_, name.mid(name.lastIndexOf(QLatin1Char(' ')) + 1).toInt() + 1);
    AddRows({path}, {name});
    SelectRow(ListView1->rowCount() - 1);
    SelectItem();
}

bool TForm1::IsScannedRow(int row) const {
    const QTableWidgetItem* item = ListView1->item(row, ColumnFileName);
    return item && !item->data(kScanNameRole).toString().isEmpty();
}

void TForm1::ForgetScannedRow(int row) {
    if (!IsScannedRow(row)) return;
    const QString path = ListView1->item(row, ColumnFilePath)->text();
    QFile::remove(path);
    convertedScans_.remove(path);
}

bool TForm1::MayDiscardScans() {
    int waiting = 0;
    for (int row = 0; row < ListView1->rowCount(); ++row)
        if (IsScannedRow(row) && !convertedScans_.contains(ListView1->item(row, ColumnFilePath)->text()))
            ++waiting;
    if (waiting == 0) return true;
    return dialogs_->AskYesNo(
        this, waiting == 1 ? tr("1 scanned page has not been converted: discard it?")
                           : tr("%1 scanned pages have not been converted: discard them?").arg(waiting));
}

void TForm1::AddRows(const QStringList& paths, const QStringList& names) {
    if (paths.isEmpty()) return;
    // Rows appear at once, in order; each file is read on a worker and its columns filled when it is known.
    QList<qint64> ids;
    for (int i = 0; i < paths.size(); ++i) {
        const QString& path = paths[i];
        const int row = ListView1->rowCount();
        ListView1->insertRow(row);
        const bool scanned = i < names.size();
        QTableWidgetItem* name = Cell(scanned ? names[i] : QFileInfo(path).fileName());
        if (scanned) name->setData(kScanNameRole, names[i]);
        const qint64 id = nextRowId_++;
        name->setData(kRowIdRole, id);
        // Names and paths cut by their column show whole in a tooltip.
        name->setToolTip(path);
        QTableWidgetItem* where = Cell(path);
        where->setToolTip(path);
        ListView1->setItem(row, ColumnFileName, name);
        ListView1->setItem(row, ColumnPages, Cell(QString()));
        ListView1->setItem(row, ColumnSize, Cell(QString()));
        ListView1->setItem(row, ColumnFilePath, where);
        pending_.insert(id);
        ids << id;
    }
    SpeedButtonClear->setEnabled(true);
    SpeedButtonAdvSettings->setEnabled(true);
    SpeedButtonSettings->setEnabled(true);
    CheckBoxAutoSettings->setEnabled(true);

    auto* watcher = new QFutureWatcher<ImageInfo>(this);
    adds_ << watcher;
    connect(watcher, &QFutureWatcher<ImageInfo>::resultReadyAt, this,
            [this, watcher, ids](int index) { FillRow(ids.at(index), watcher->resultAt(index)); });
    connect(watcher, &QFutureWatcher<ImageInfo>::finished, this, [this, watcher] {
        adds_.removeOne(watcher);
        watcher->deleteLater();
    });
    watcher->setFuture(QtConcurrent::mapped(&infoPool_, paths, ReadImageInfoInTheBackground));
}

void TForm1::FillRow(qint64 id, const ImageInfo& info) {
    const int row = RowOf(id);
    if (row < 0 || !pending_.remove(id)) return; // removed or cleared meanwhile
    ListView1->item(row, ColumnPages)->setText(PagesText(info.frames));
    ListView1->item(row, ColumnSize)->setText(SizeText(info));
    if (info.frames >= 2 && !CheckBoxAutoSettings->isChecked()) EnablePageMode(true);
    if (previewWaitingFor_ == id) {
        previewWaitingFor_ = 0;
        if (SelectedRow() == row) SelectItem();
    }
    if (pending_.isEmpty()) emit rowsSettled();
}

void TForm1::CancelAdds() {
    for (QFutureWatcher<ImageInfo>* watcher : std::as_const(adds_)) watcher->cancel();
    pending_.clear();
    previewWaitingFor_ = 0;
}

void TForm1::SelectItem() {
    const int row = SelectedRow();
    // The preview already shows this row (a click on it, a move, an arrow key after the selection followed).
    if (row >= 0 && previewedId_ != 0 && RowId(row) == previewedId_ && !IsPending(row)) {
        SetListButtons(true);
        return;
    }
    previewedId_ = 0;
    if (row >= 0) LabelPreview->hide();
    ImagingMView2->ClearImages();
    ImagingMView2->SetSoftShadow(true);
    previewWaitingFor_ = 0;
    if (row < 0) {
        SetListButtons(false);
        return;
    }
    if (IsPending(row)) {
        // The page count is not known yet: the preview fills when it is.
        previewWaitingFor_ = RowId(row);
        SetListButtons(true);
        return;
    }
    bool ok = false;
    const int pages = ListView1->item(row, ColumnPages)->text().toInt(&ok);
    if (!ok) {
        SetListButtons(false);
        return;
    }
    const QString path = ListView1->item(row, ColumnFilePath)->text();
    if (pages < 2) {
        ImagingMView2->LoadSingleImage(path);
    } else {
        for (int i = 0; i < pages; ++i) {
            ImagingMView2->InsertImage(i);
            ImagingMView2->SetImageFileName(i, path, i);
            ImagingMView2->SetImageTopText(i, {QString::number(i + 1), QColor(Qt::blue), 13});
        }
    }
    previewedId_ = RowId(row);
    SetListButtons(true);
}

void TForm1::ListView1Click() {
    if (ListView1->rowCount() > 0 && SelectedRow() >= 0) SelectItem();
}

void TForm1::RemoveFile() {
    if (ListView1->rowCount() == 0) return;
    const QList<int> selected = SelectedRows();
    if (selected.isEmpty()) return;
    // From the bottom up, so that the rows still to go keep their numbers.
    for (auto it = selected.crbegin(); it != selected.crend(); ++it) {
        const qint64 id = RowId(*it);
        pending_.remove(id);
        if (previewWaitingFor_ == id) previewWaitingFor_ = 0;
        ForgetScannedRow(*it);
        ListView1->removeRow(*it);
    }
    const int row = selected.front();
    const int rows = ListView1->rowCount();
    if (row < rows) SelectRow(row);
    else if (rows > 0) SelectRow(rows - 1);
    // The preview shows the row now selected, never the one removed.
    if (rows > 0) SelectItem();
    ListView1->setFocus();
}

void TForm1::SpeedButtonRemoveClick() {
    RemoveFile();
    RefreshListControls();
}

void TForm1::RefreshListControls() {
    const bool empty = ListView1->rowCount() == 0;
    for (QWidget* w : std::initializer_list<QWidget*>{SpeedButtonAdvSettings, SpeedButtonSettings, SpeedButtonClear,
                                                      SpeedButtonRemove, SpeedButtonUp, SpeedButtonDown,
                                                      CheckBoxAutoSettings})
        w->setEnabled(!empty);
    if (empty) {
        EnablePageMode(false);
        ImagingMView2->ClearImages();
        previewedId_ = 0;
        LabelPreview->show();
        return;
    }
    bool multiPage = false;
    for (int row = 0; row < ListView1->rowCount(); ++row) {
        if (IsPending(row)) continue; // counted when it arrives
        bool ok = false;
        const int pages = ListView1->item(row, ColumnPages)->text().toInt(&ok);
        if (!ok) return; // ends quietly, as on any failure here
        multiPage = multiPage || pages >= 2;
    }
    EnablePageMode(multiPage);
}

void TForm1::EnablePageMode(bool enabled) {
    RadioBCPagetoPdf->setEnabled(enabled);
    if (enabled || !RadioBCPagetoPdf->isChecked()) return;
    RadioBCtoSinglePdf->setChecked(true);
    RadioBCtoSinglePdfClick();
}

void TForm1::SpeedButtonClearClick() {
    if (!MayDiscardScans()) return;
    CancelAdds();
    for (int row = 0; row < ListView1->rowCount(); ++row) ForgetScannedRow(row);
    ListView1->setRowCount(0);
    ImagingMView2->ClearImages();
    previewedId_ = 0;
    LabelPreview->show();
    for (QWidget* w : std::initializer_list<QWidget*>{SpeedButtonAdvSettings, SpeedButtonSettings, SpeedButtonClear,
                                                      SpeedButtonRemove, SpeedButtonUp, SpeedButtonDown,
                                                      CheckBoxAutoSettings})
        w->setEnabled(false);
    EnablePageMode(false);
}

void TForm1::ExchangeItems(int target) {
    const int row = SelectedRow();
    if (row < 0 || target < 0 || target >= ListView1->rowCount()) return;
    // One repaint for the whole swap; the row's identity travels with its texts.
    ListView1->setUpdatesEnabled(false);
    for (int column = 0; column < ListView1->columnCount(); ++column) {
        QTableWidgetItem* moved = ListView1->takeItem(row, column);
        QTableWidgetItem* other = ListView1->takeItem(target, column);
        ListView1->setItem(row, column, other);
        ListView1->setItem(target, column, moved);
    }
    SelectRow(target);
    ListView1->setUpdatesEnabled(true);
}

void TForm1::ExchangeItemsUP() {
    const int row = SelectedRow();
    if (row >= 0) ExchangeItems(row - 1);
}

void TForm1::ExchangeItemsDown() {
    const int row = SelectedRow();
    if (row >= 0) ExchangeItems(row + 1);
}

void TForm1::SpeedButtonUpClick() {
    ExchangeItemsUP();
}

void TForm1::SpeedButtonDownClick() {
    ExchangeItemsDown();
}

void TForm1::ListView1KeyDown(int key) {
    if (key == Qt::Key_Delete) RemoveFile();
    RefreshListControls();
}

void TForm1::ListView1KeyUp(int key) {
    if ((key == Qt::Key_Up || key == Qt::Key_Down) && ListView1->rowCount() > 0 && SelectedRow() >= 0)
        SelectItem();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == convertSlot_) {
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize) PlaceConvertButton();
    } else if (watched == ListView1) {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            ListView1KeyDown(key->key());
            // Ctrl with Home or End would move the current row without selecting it, leaving the preview on a
            // row the user has left: here they select, as Home and End do.
            if (key->modifiers() == Qt::ControlModifier && (key->key() == Qt::Key_Home || key->key() == Qt::Key_End)) {
                if (ListView1->rowCount() > 0) SelectRow(key->key() == Qt::Key_Home ? 0 : ListView1->rowCount() - 1);
                return true;
            }
        } else if (event->type() == QEvent::KeyRelease) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (!key->isAutoRepeat()) ListView1KeyUp(key->key());
        }
    } else if ((watched == LabelAbout || watched == Label10) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
            if (watched == LabelAbout) LabelAboutClick();
            else Label10Click();
            return true;
        }
    } else if (event->type() == QEvent::MouseButtonRelease &&
               static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == ListView1->viewport()) ListView1Click();
        else if (watched == LabelAbout) LabelAboutClick();
        else if (watched == Label10) Label10Click();
    }
    return QWidget::eventFilter(watched, event);
}

bool TForm1::AcceptFileDrag(QDropEvent* event) const {
    // The Add button is off while converting; so are drops.
    if (converting_ || !event->mimeData()->hasUrls() || !HasLocalFiles(event->mimeData()->urls())) {
        event->ignore();
        return false;
    }
    // Never a move: a file manager would delete what it thinks we took.
    if (event->possibleActions() & Qt::CopyAction) event->setDropAction(Qt::CopyAction);
    else if (event->possibleActions() & Qt::LinkAction) event->setDropAction(Qt::LinkAction);
    else {
        event->ignore();
        return false;
    }
    event->accept();
    return true;
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    AcceptFileDrag(event);
}

void TForm1::dragMoveEvent(QDragMoveEvent* event) {
    AcceptFileDrag(event);
}

void TForm1::dropEvent(QDropEvent* event) {
    if (AcceptFileDrag(event)) AddFiles(DroppedPaths(event->mimeData()->urls()));
}

// --- options ------------------------------------------------------------------------------------------------

void TForm1::CheckBoxAutoSettingsClick() {
    ShowPreviewLook();
    if (CheckBoxAutoSettings->isChecked()) {
        dialogs_->Information(this, tr("Information"), tr(kAutoSettingsNote));
        SpeedButtonSettings->setEnabled(false);
        EnablePageMode(false);
        RadioBCtoSinglePdf->setChecked(true);
        RadioBCtoSinglePdfClick();
    } else {
        SpeedButtonSettings->setEnabled(true);
        if (AnyRowWithPagesAbove(1)) EnablePageMode(true);
    }
}

void TForm1::RadioBCtoSinglePdfClick() {
    ComboBox1->setEnabled(RadioBCtoSinglePdf->isChecked());
}

void TForm1::RadioBCImagetoNewPdfClick() {
    ComboBox1->setEnabled(RadioBCtoSinglePdf->isChecked());
}

void TForm1::RadioBCPagetoPdfClick() {
    ComboBox1->setEnabled(RadioBCtoSinglePdf->isChecked());
}

void TForm1::ComboBox1Change(int index) {
    if (index == 0) {
        // "%Custom%": the same items, and a name may be typed.
        const QSignalBlocker block(ComboBox1);
        ComboBox1->clear();
        for (std::string_view item : kNamePatternItems) ComboBox1->addItem(QString::fromLatin1(item));
        ComboBox1->setEditable(true);
        ComboBox1->setInsertPolicy(QComboBox::NoInsert);
        ComboBox1->setCurrentIndex(0);
        ComboBox1->lineEdit()->selectAll();
    } else if (index == 1 || index == 2) {
        ComboBox1->setEditable(false);
    }
}

// --- dialogs ------------------------------------------------------------------------------------------------

QPoint TForm1::CenteredPosition(const QRect& window, const QSize& dialog) {
    // Integer division truncates toward zero, also when the dialog is the larger.
    return {window.left() + (window.width() - dialog.width()) / 2,
            window.top() + (window.height() - dialog.height()) / 2};
}

void TForm1::CenterOverMainWindow(QDialog* dialog) {
    dialog->move(CenteredPosition(frameGeometry(), dialog->frameGeometry().size()));
    dialogs_->ShowModal(dialog);
}

void TForm1::SpeedButtonSettingsClick() {
    if (form2_) CenterOverMainWindow(form2_);
}

void TForm1::SpeedButtonAdvSettingsClick() {
    if (!form3_) return;
    form3_->RequestReloadAll();
    CenterOverMainWindow(form3_);
}

void TForm1::LabelAboutClick() {
    if (!form5_) return;
    form5_->LabelVersion->setText(tr("Version %1").arg(QLatin1String(kPictavoVersion)));
    form5_->LabelBuild->setText(QString());
    CenterOverMainWindow(form5_);
}

QString TForm1::HelpFilePath(const QString& programFolder) {
    const QDir folder(programFolder);
    const QString beside = folder.filePath(QStringLiteral("help.html"));
    if (QFileInfo::exists(beside)) return beside;
    const QString installed = QDir::cleanPath(folder.filePath(QStringLiteral("../share/pictavo/help.html")));
    return QFileInfo::exists(installed) ? installed : beside;
}

QString TForm1::HelpFilePath() {
    return HelpFilePath(QCoreApplication::applicationDirPath());
}

void TForm1::Label10Click() {
    dialogs_->OpenUrl(QUrl::fromLocalFile(HelpFilePath()));
}

// --- conversion ---------------------------------------------------------------------------------------------

ConversionRequest TForm1::BuildConversionRequest() const {
    ConversionRequest request;
    for (int row = 0; row < ListView1->rowCount(); ++row) {
        ConversionRow item;
        item.filePath = ToPath(ListView1->item(row, ColumnFilePath)->text());
        item.pages = IsPending(row) ? 0 : ListView1->item(row, ColumnPages)->text().toInt();
        item.name = ListView1->item(row, ColumnFileName)->data(kScanNameRole).toString().toStdString();
        item.scanned = !item.name.empty();
        request.rows.push_back(std::move(item));
    }
    if (RadioBCtoSinglePdf->isChecked()) request.mode = OutputMode::SinglePdf;
    else if (RadioBCImagetoNewPdf->isChecked()) request.mode = OutputMode::ImageToNewPdf;
    else if (RadioBCPagetoPdf->isChecked()) request.mode = OutputMode::PageToNewPdf;

    // A typed name that differs from the item it started from is no item at all.
    const QString text = ComboBox1->currentText();
    int index = ComboBox1->currentIndex();
    if (index >= 0 && ComboBox1->itemText(index) != text)
        index = ComboBox1->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    request.namePatternIndex = index;
    request.namePatternText = text.toStdString();

    request.autoSettings = CheckBoxAutoSettings->isChecked();
    if (form2_) request.settings = form2_->Settings();
    {
        const OutputSettingsKey key;
        request.stored = OutputValues::Read(key);
    }
    // The stored switch, never the dialog's box: only Save makes an edit count. One that cannot be read
    // counts as on, so that its unreadable passwords stop the conversion.
    request.securityChecked = request.stored.SecurityOn();
    request.archival = request.stored.ArchivalOn();
    request.security = SecuritySnapshot::FromStored(request.stored);
    return request;
}

QStringList TForm1::UnreadableRows() const {
    QStringList names;
    for (int row = 0; row < ListView1->rowCount(); ++row)
        if (!IsPending(row) && ListView1->item(row, ColumnSize)->text() == QString::fromUtf16(kUnreadableMark))
            names << ListView1->item(row, ColumnFileName)->text();
    return names;
}

void TForm1::SpeedButtonConvertClick() {
    if (converting_) {
        StopConversion();
        return;
    }
    ConversionRequest request;
    try {
        request = BuildConversionRequest();
    } catch (const std::exception& e) {
        dialogs_->ShowError(this, QString::fromStdString(e.what()));
        return;
    }
    // "%Custom%" left as it stands is no name: the user is asked to type one, before the folder.
    if (request.mode == OutputMode::SinglePdf && !request.rows.empty() &&
        request.namePatternText == kNamePatternItems[0]) {
        dialogs_->ShowAlert(this, tr("Type the name of the PDF file in the box in place of \"%1\".")
                                      .arg(QString::fromLatin1(kNamePatternItems[0])));
        ComboBox1->setFocus();
        if (ComboBox1->lineEdit()) ComboBox1->lineEdit()->selectAll();
        return;
    }
    // A typed name that is a path would put the PDF in another folder: said before the folder is asked.
    // A blank name still does nothing at all.
    if (const std::string problem = SinglePdfNameProblem(request); !problem.empty()) {
        QString text = QString::fromStdString(problem);
        text[0] = text[0].toUpper();
        dialogs_->ShowAlert(this, text + QLatin1Char('.'));
        return;
    }
    // Rows the list already marks unreadable would end the conversion halfway: said before the folder.
    if (!request.rows.empty() && !TrimText(request.namePatternText).empty()) {
        if (const QStringList unreadable = UnreadableRows(); !unreadable.isEmpty()) {
            dialogs_->ShowError(this, tr("%n file(s) of the list cannot be read, so nothing was converted: %1.\n"
                                         "Remove them from the list and press Convert again.",
                                         nullptr, static_cast<int>(unreadable.size()))
                                          .arg(unreadable.join(QStringLiteral(", "))));
            return;
        }
    }
    scansInConversion_.clear();
    for (int row = 0; row < ListView1->rowCount(); ++row)
        if (IsScannedRow(row)) scansInConversion_ << ListView1->item(row, ColumnFilePath)->text();
    stop_ = 0;
    prompts_.Reset();
    request.stop = &stop_;
    Panel1->setEnabled(false);
    Panel5->setEnabled(false);
    converting_ = true;
    ShowStopButton(true);
    auto host = std::make_shared<WindowConversionHost>(this, *dialogs_, ProgressBar1, prompts_);
    conversion_.setFuture(QtConcurrent::run(&conversionPool_, [request = std::move(request), host]() mutable {
        // Rows still being read when Convert was pressed are counted here, off the window's thread.
        for (ConversionRow& row : request.rows)
            if (row.pages < 1) row.pages = std::max(1, CountFrames(QFile::decodeName(row.filePath.c_str())));
        return RunConversion(request, *host);
    }));
}

// --- window -------------------------------------------------------------------------------------------------

void TForm1::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(rect(), background_);
}

void TForm1::StopConversion() {
    if (!converting_ || stop_.load() != 0) return;
    stop_ = 1;
    SpeedButtonConvert->setText(tr("Stopping"));
    SpeedButtonConvert->setEnabled(false);
}

void TForm1::ShowStopButton(bool converting) {
    QToolButton* button = SpeedButtonConvert;
    if (converting) {
        // Panel5 is off while converting: the button leaves it for the window's contents, in the same place.
        button->setParent(content_);
        button->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
        button->setText(tr("Stop"));
        button->setToolTip(tr("Stop the conversion (Esc)"));
        button->setStyleSheet(QStringLiteral("QToolButton { background: #b3261e; color: white; border-radius: 6px; }"
                                             "QToolButton:disabled { background: #8c8c8c; }"));
        PlaceConvertButton();
        button->setEnabled(true);
        button->show();
        button->raise();
        return;
    }
    button->setParent(Panel5);
    button->setStyleSheet(QStringLiteral(
        "QToolButton { background: #c62828; color: white; border: 1px solid #8e1c1c; border-radius: 6px;"
        " padding: 4px 10px; }"
        "QToolButton:hover { background: #d83a3a; }"
        "QToolButton:pressed { background: #a51f1f; }"
        "QToolButton:disabled { background: #b0b0b0; border-color: #8c8c8c; }"));
    button->setIcon(PdfPageIcon());
    button->setText(tr("&Convert"));
    button->setToolTip(WithKeys(tr("Convert to PDF"), kConvertKeys));
    PlaceConvertButton();
    button->setEnabled(true);
    button->show();
    SetTabOrder();
}

void TForm1::SayWhatWasFinished(const ConversionOutcome& outcome) {
    QString text = tr("The conversion was stopped.");
    if (outcome.written.empty()) {
        text += QLatin1Char(' ') + tr("No PDF file was finished.");
    } else {
        constexpr std::size_t kListed = 10;
        text += QLatin1Char(' ') + tr("These PDF files were finished before it and are kept:");
        for (std::size_t i = 0; i < outcome.written.size() && i < kListed; ++i)
            text += QLatin1Char('\n') + QFile::decodeName(QByteArray::fromStdString(outcome.written[i].native()));
        if (outcome.written.size() > kListed)
            text += QLatin1Char('\n') + tr("and %1 more").arg(outcome.written.size() - kListed);
    }
    dialogs_->Information(this, tr("Information"), text);
}

void TForm1::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && converting_) {
        StopConversion();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TForm1::closeEvent(QCloseEvent* event) {
    // The conversion may be waiting for this window: it is stopped first, and the window closes when it ends.
    if (!converting_) {
        if (MayDiscardScans()) event->accept();
        else event->ignore();
        return;
    }
    event->ignore();
    if (closeWhenStopped_) return;
    // A prompt of the conversion (its end's "open the file?") waits behind this question, not on top of it.
    prompts_.Hold();
    const bool close = dialogs_->AskYesNo(this, tr("A conversion is running. Stop it and close the window?"));
    if (close && converting_) {
        closeWhenStopped_ = true;
        StopConversion();
    }
    prompts_.Release(close);
    if (!close) return;
    if (!converting_) {
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection); // it ended meanwhile
    }
}

} // namespace pictavo
