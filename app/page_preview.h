// The preview of a page as it will come out: the picture after the settings' effects, placed on its page
// (size, orientation, position, rotation) by the conversion's own code, drawn small. Runs on any thread.
#pragma once

#include "settings/page_image_settings.h"

#include <QImage>
#include <QSize>
#include <QString>

namespace pictavo {

// What the preview follows: the page and image settings, or Auto Settings (the page is the picture, as it is).
struct PreviewLook {
    PageImageSettings settings;
    bool autoSettings = false;
};

// Image `frame` (from 0) of the file as its PDF page shows it, the whole page fitted into `box` (white, its
// picture drawn where the conversion draws it, with the negative and colour effects). A null image when the
// picture cannot be read; the picture alone, fitted, when the settings cannot be used (the conversion says
// why when it starts).
QImage RenderPagePreview(const QString& path, int frame, const PreviewLook& look, QSize box);

} // namespace pictavo
