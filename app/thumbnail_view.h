// The preview: a single column of thumbnail slots, each with an optional caption above it. Slots are
// created at once; a slot's picture is decoded on a worker thread when the slot comes into view, and kept
// in a cache shared by every file previewed during the run.
#pragma once

#include <QAbstractScrollArea>
#include <QCache>
#include <QColor>
#include <QImage>
#include <QSet>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace pictavo {

class ThumbnailView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kThumbWidth = 170;
    static constexpr int kThumbHeight = 195;
    static constexpr int kCacheSize = 1000; // thumbnails kept

    struct TopText {
        QString caption;
        QColor color = Qt::black;
        int pixelSize = 13;
    };

    // Makes a slot's picture, fitted into a box, from image `frame` of a file; a null image when it cannot
    // be read. Called on worker threads.
    using Renderer = std::function<QImage(const QString& path, int frame, QSize box)>;

    explicit ThumbnailView(QWidget* parent = nullptr);
    ~ThumbnailView() override;

    // Removes every slot (cached pictures stay).
    void ClearImages();
    void SetSoftShadow(bool enabled);
    bool SoftShadow() const { return softShadow_; }
    // One slot for a file that holds one image.
    void LoadSingleImage(const QString& path);
    // An empty slot at `index` (0..ImageCount()).
    void InsertImage(int index);
    // The slot's source: image `frame` (from 0) of the file.
    void SetImageFileName(int index, const QString& path, int frame);
    void SetImageTopText(int index, const TopText& text);
    // Slots are drawn by `renderer` from now on (by default the picture as it is); `look` names what it
    // draws, so that pictures drawn under another look are drawn again, off this thread.
    void SetRenderer(Renderer renderer, const QString& look);
    // The size of a slot's picture: the width of the view, at least kThumbWidth x kThumbHeight.
    QSize ThumbSize() const;
    // The picture a slot shows now; null while it is being drawn or when it cannot be read.
    QImage SlotImage(int index) const;

    int ImageCount() const { return static_cast<int>(slots_.size()); }
    // "path::frame", the slot's source; empty for a slot without one.
    QString ImageFileName(int index) const;
    TopText ImageTopText(int index) const;
    // The slot's picture is decoded (or known unreadable).
    bool IsImageReady(int index) const;
    // Decodes started and not yet back.
    int PendingLoads() const { return static_cast<int>(pending_.size()); }
    // The slots now visible, first and last; -1, -1 when none.
    std::pair<int, int> VisibleRange() const;
    // Scrolls so that the slot is in view.
    void ScrollToImage(int index);

signals:
    // A decode came back.
    void imageReady();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    struct Slot {
        QString path;
        int frame = -1;
        TopText top;
    };
    static QString KeyOf(const Slot& slot);
    // The source, the look and the size it is drawn at.
    QString CacheKeyOf(const Slot& slot) const;
    QSize RenderSize() const;
    int SlotHeight() const;
    QRect ThumbRect(int index) const; // in viewport coordinates
    void UpdateScrollRange();
    void RequestVisible();
    // Once per turn of the event loop, however many slots changed.
    void ScheduleRequests();
    void Request(const Slot& slot);

    std::vector<Slot> slots_;
    bool softShadow_ = false;
    bool captions_ = false; // any slot has a caption: room above every thumbnail
    bool requestsScheduled_ = false;
    int selected_ = -1;
    QCache<QString, QImage> cache_{kCacheSize};
    QSet<QString> failed_;
    QSet<QString> pending_;
    QThreadPool pool_;
    Renderer renderer_;
    QString look_;
    // Bumped when the slots change or scroll: decodes queued before then are skipped when they start.
    std::shared_ptr<std::atomic<quint64>> generation_ = std::make_shared<std::atomic<quint64>>(0);
};

} // namespace pictavo
