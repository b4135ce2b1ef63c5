/*
 * Paints a column of thumbnail slots itself and decodes their pictures on a private thread pool. A
 * slot's picture is keyed by its source, the renderer's look and the rounded render width; that
 * key sits in the cache, in failed_ when unreadable, or in pending_ while a decode runs.
 * RequestVisible asks only for slots in view, and ScheduleRequests gathers those asks into one
 * event-loop turn. A shared generation counter is bumped on scroll, clear, renderer change and
 * destruction; a decode that starts after a bump returns skipped, and its watcher asks for the
 * visible slots again.
 */
#include "app/thumbnail_view.h"

#include "app/image_info.h"

#include <QFutureWatcher>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace pictavo {

namespace {

constexpr int kMargin = 10;
constexpr int kCaptionHeight = 20;
constexpr int kSpacing = 14;
constexpr int kShadow = 5;
constexpr int kChessSquare = 8;

struct Decoded {
    bool skipped = false; // not decoded: the slots changed before the work began
    QImage image;
};

} // namespace

ThumbnailView::ThumbnailView(QWidget* parent) : QAbstractScrollArea(parent) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameShape(QFrame::Box);
    verticalScrollBar()->setSingleStep(30);
    // At least two decode threads, even where the ideal count is 1.
    pool_.setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
}

ThumbnailView::~ThumbnailView() {
    // The bump makes any task that still starts return at once; clear drops queued tasks, and
    // waitForDone blocks until running decodes end, before the watchers that take their results
    // are destroyed.
    ++*generation_;
    pool_.clear();
    pool_.waitForDone();
}

QString ThumbnailView::KeyOf(const Slot& slot) {
    // Frame -1 means no source and gives an empty key; otherwise, for example, "/a/b.tif::2".
    return slot.frame < 0 ? QString() : slot.path + QStringLiteral("::") + QString::number(slot.frame);
}

QSize ThumbnailView::ThumbSize() const {
    // With a 400-px viewport: width max(170, 400 - 20 - 5) = 375, height 375 * 195 / 170 = 430 in
    // integer division.
    const int width = std::max(kThumbWidth, viewport()->width() - 2 * kMargin - kShadow);
    return {width, width * kThumbHeight / kThumbWidth};
}

QSize ThumbnailView::RenderSize() const {
    // In steps, so that resizing the window does not draw every picture again at each pixel.
    constexpr int kStep = 64;
    // Rounds up to a multiple of 64: 375 becomes 384, and the height 384 * 195 / 170 = 440.
    const int width = (ThumbSize().width() + kStep - 1) / kStep * kStep;
    return {width, width * kThumbHeight / kThumbWidth};
}

QString ThumbnailView::CacheKeyOf(const Slot& slot) const {
    const QString key = KeyOf(slot);
    if (key.isEmpty()) return key;
    // Parts are joined by a control character. A new look, or a width crossing a 64-px step, gives
    // new keys, so the slot is decoded again; old entries stay until the cache evicts them.
    return key + QLatin1Char('\x1f') + look_ + QLatin1Char('\x1f') + QString::number(RenderSize().width());
}

void ThumbnailView::SetRenderer(Renderer renderer, const QString& look) {
    renderer_ = std::move(renderer);
    look_ = look;
    // Pictures of the old look are no use any more: drawn again, as they come into view.
    failed_.clear();
    ++*generation_;
    viewport()->update();
    ScheduleRequests();
}

QImage ThumbnailView::SlotImage(int index) const {
    if (index < 0 || index >= ImageCount()) return {};
    const QImage* image = cache_.object(CacheKeyOf(slots_[index]));
    return image ? *image : QImage();
}

void ThumbnailView::ClearImages() {
    slots_.clear();
    captions_ = false;
    selected_ = -1;
    // Queued decodes for the removed slots skip; the cache is kept, so a file previewed again is
    // served from it.
    ++*generation_;
    UpdateScrollRange();
    verticalScrollBar()->setValue(0);
    viewport()->update();
}

void ThumbnailView::SetSoftShadow(bool enabled) {
    softShadow_ = enabled;
    viewport()->update();
}

void ThumbnailView::LoadSingleImage(const QString& path) {
    InsertImage(ImageCount());
    SetImageFileName(ImageCount() - 1, path, 0);
}

void ThumbnailView::InsertImage(int index) {
    index = std::clamp(index, 0, ImageCount());
    // An empty slot has frame -1 and no key, so it asks for nothing until SetImageFileName gives
    // it a source.
    slots_.insert(slots_.begin() + index, Slot{});
    UpdateScrollRange();
    viewport()->update();
}

void ThumbnailView::SetImageFileName(int index, const QString& path, int frame) {
    if (index < 0 || index >= ImageCount()) return;
    slots_[index].path = path;
    slots_[index].frame = frame;
    viewport()->update();
    ScheduleRequests();
}

void ThumbnailView::ScheduleRequests() {
    // Decodes start from the event loop, once the caller has made all its slots.
    if (requestsScheduled_) return;
    requestsScheduled_ = true;
    // The zero-time timer fires after the caller returns to the event loop; the flag turns a loop
    // setting 100 slots into one RequestVisible.
    QTimer::singleShot(0, this, [this] {
        requestsScheduled_ = false;
        RequestVisible();
    });
}

void ThumbnailView::SetImageTopText(int index, const TopText& text) {
    if (index < 0 || index >= ImageCount()) return;
    slots_[index].top = text;
    // The first caption adds 20 px above every slot, so the scroll range grows; only ClearImages
    // turns it off again.
    if (!text.caption.isEmpty() && !captions_) {
        captions_ = true;
        UpdateScrollRange();
    }
    viewport()->update();
}

QString ThumbnailView::ImageFileName(int index) const {
    return index >= 0 && index < ImageCount() ? KeyOf(slots_[index]) : QString();
}

ThumbnailView::TopText ThumbnailView::ImageTopText(int index) const {
    return index >= 0 && index < ImageCount() ? slots_[index].top : TopText{};
}

bool ThumbnailView::IsImageReady(int index) const {
    if (index < 0 || index >= ImageCount()) return false;
    const QString key = CacheKeyOf(slots_[index]);
    return !key.isEmpty() && (cache_.contains(key) || failed_.contains(key));
}

int ThumbnailView::SlotHeight() const {
    // Captions on, 400-px viewport: 20 + 430 + 14 = 464.
    return (captions_ ? kCaptionHeight : 0) + ThumbSize().height() + kSpacing;
}

QRect ThumbnailView::ThumbRect(int index) const {
    const QSize size = ThumbSize();
    const int x = std::max(kMargin / 2, (viewport()->width() - size.width() - kShadow) / 2);
    const int y = kMargin + index * SlotHeight() + (captions_ ? kCaptionHeight : 0) - verticalScrollBar()->value();
    return {QPoint(x, y), size};
}

std::pair<int, int> ThumbnailView::VisibleRange() const {
    if (slots_.empty()) return {-1, -1};
    const int top = verticalScrollBar()->value() - kMargin;
    // The top margin is taken off the scroll value. Scroll 1000, slot height 464, viewport 500:
    // top 990 gives first 990 / 464 = 2 and last 1490 / 464 = 3, both clamped to existing slots.
    const int first = std::clamp(top / SlotHeight(), 0, ImageCount() - 1);
    const int last = std::clamp((top + viewport()->height()) / SlotHeight(), 0, ImageCount() - 1);
    return {first, last};
}

void ThumbnailView::ScrollToImage(int index) {
    if (index < 0 || index >= ImageCount()) return;
    // Puts the slot's caption top kMargin below the viewport's top; the bar clamps values beyond
    // its range.
    verticalScrollBar()->setValue(index * SlotHeight());
}

void ThumbnailView::UpdateScrollRange() {
    const int total = kMargin + ImageCount() * SlotHeight();
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, std::max(0, total - viewport()->height()));
    bar->setPageStep(viewport()->height());
}

void ThumbnailView::RequestVisible() {
    const auto [first, last] = VisibleRange();
    if (first < 0) return;
    for (int i = first; i <= last; ++i) Request(slots_[i]);
}

void ThumbnailView::Request(const Slot& slot) {
    const QString key = CacheKeyOf(slot);
    // At most one decode per key: a key already cached, failed or pending is not asked for again.
    if (key.isEmpty() || cache_.contains(key) || failed_.contains(key) || pending_.contains(key)) return;
    pending_.insert(key);
    const quint64 wanted = *generation_;
    auto* watcher = new QFutureWatcher<Decoded>(this);
    // Runs on this thread when the task ends. pending_ is cleared first, so a skipped key can be
    // asked for again by RequestVisible if it is still in view. A null image marks the key
    // unreadable; otherwise the cache owns a copy at cost 1, so up to 1000 pictures stay.
    connect(watcher, &QFutureWatcher<Decoded>::finished, this, [this, watcher, key] {
        const Decoded result = watcher->result();
        watcher->deleteLater();
        pending_.remove(key);
        if (result.skipped) {
            RequestVisible(); // still wanted if it is still in view
            return;
        }
        if (result.image.isNull()) failed_.insert(key);
        else cache_.insert(key, new QImage(result.image));
        viewport()->update();
        emit imageReady();
    });
    // The task checks the generation only when it starts, not while it decodes; with no renderer,
    // DecodeThumbnail draws the picture.
    watcher->setFuture(QtConcurrent::run(&pool_, [path = slot.path, frame = slot.frame, wanted,
                                                  generation = generation_, renderer = renderer_,
                                                  box = RenderSize()] {
        Decoded result;
        if (*generation != wanted) {
            result.skipped = true;
            return result;
        }
        result.image = renderer ? renderer(path, frame, box) : DecodeThumbnail(path, frame, box);
        return result;
    }));
}

void ThumbnailView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    // Chessboard behind the thumbnails.
    const QRect area = viewport()->rect();
    painter.fillRect(area, Qt::white);
    // 8-px squares; odd rows start one square in, so the grey squares alternate.
    for (int y = 0; y < area.height(); y += kChessSquare)
        for (int x = (y / kChessSquare) % 2 * kChessSquare; x < area.width(); x += 2 * kChessSquare)
            painter.fillRect(x, y, kChessSquare, kChessSquare, QColor(238, 238, 238));

    const auto [first, last] = VisibleRange();
    for (int i = first; i >= 0 && i <= last; ++i) {
        const Slot& slot = slots_[i];
        const QRect box = ThumbRect(i);
        if (!slot.top.caption.isEmpty()) {
            QFont font = painter.font();
            font.setPixelSize(slot.top.pixelSize);
            painter.setFont(font);
            painter.setPen(slot.top.color);
            painter.drawText(QRect(box.left(), box.top() - kCaptionHeight, box.width(), kCaptionHeight),
                             Qt::AlignCenter, slot.top.caption);
        }
        // Five layers offset 5 down to 1 px, alpha 14 at 5 px up to 70 at 1 px; their overlaps
        // darken the shadow towards the box.
        if (softShadow_)
            for (int k = kShadow; k > 0; --k)
                painter.fillRect(box.translated(k, k), QColor(0, 0, 0, 14 * (kShadow - k + 1)));
        painter.fillRect(box, Qt::white);
        const QString key = CacheKeyOf(slot);
        if (const QImage* image = cache_.object(key)) {
            // Drawn a little larger than the slot (in steps of size): brought down to it.
            const QSize size = image->size().boundedTo(box.size()) == image->size()
                                   ? image->size()
                                   : image->size().scaled(box.size(), Qt::KeepAspectRatio);
            const QRect at(QPoint(box.left() + (box.width() - size.width()) / 2,
                                  box.top() + (box.height() - size.height()) / 2),
                           size);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(at, *image);
            // The page's edge, where the page is not as tall or as wide as the slot.
            painter.setPen(QColor(160, 160, 160));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(at.adjusted(0, 0, -1, -1));
        } else if (failed_.contains(key)) {
            QFont font = painter.font();
            font.setPixelSize(12);
            painter.setFont(font);
            painter.setPen(Qt::darkGray);
            painter.drawText(box.adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap,
                             tr("This picture cannot be read"));
        }
        painter.setPen(QPen(i == selected_ ? QColor(Qt::blue) : QColor(Qt::black), i == selected_ ? 2 : 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(box.adjusted(0, 0, -1, -1));
    }
}

void ThumbnailView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollRange();
    // A new width can change the render size, and with it every key.
    RequestVisible();
}

void ThumbnailView::scrollContentsBy(int, int) {
    // The viewport is repainted rather than scrolled, since paintEvent places slots from the
    // scroll value; the bump skips decodes queued for slots scrolled past.
    ++*generation_;
    viewport()->update();
    RequestVisible();
}

void ThumbnailView::mousePressEvent(QMouseEvent* event) {
    const auto [first, last] = VisibleRange();
    selected_ = -1;
    // Selects the visible slot under the press, or none when it falls outside every thumbnail; no
    // signal reports the change.
    for (int i = first; i >= 0 && i <= last; ++i)
        if (ThumbRect(i).contains(event->position().toPoint())) selected_ = i;
    viewport()->update();
    QAbstractScrollArea::mousePressEvent(event);
}

} // namespace pictavo
