// What the window reads of a picture file: its image count and first image's size when it is added, and
// thumbnails for the preview. All of it may run on any thread: each call builds its own decoder state.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <filesystem>

namespace pictavo {

struct ImageInfo {
    int frames = 0;            // ImageFrameCount: 0 when the file cannot be read or counted
    int width = 0, height = 0; // the first image, upright; 0 when it cannot be read
};

// The marking of "Width x Height" for a file whose first image cannot be read.
inline constexpr char16_t kUnreadableMark[] = u"unreadable";

// A path as the file system names it (Qt's text to the local encoding).
std::filesystem::path ToPath(const QString& path);

// The image count of a file, as ImageFrameCount gives it.
int CountFrames(const QString& path);
ImageInfo ReadImageInfo(const QString& path);

// The list's texts: "Pages" is the count when it is 2 or more, else "1"; "Width x Height" is "640x480", or
// the marking when the size is unknown.
QString PagesText(int frames);
QString SizeText(const ImageInfo& info);

// One image of a file reduced to fit in `box` (never enlarged); a null image when it cannot be read.
QImage DecodeThumbnail(const QString& path, int frame, QSize box);

} // namespace pictavo
