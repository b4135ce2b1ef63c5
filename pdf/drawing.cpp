// Placing pictures on the selected page: the resource entry and the content-stream text.
#include "pdf/image_import.h"
#include "pdf/page_tree.h"
#include "pdf/text_layer.h"

#include <charconv>
#include <cmath>

namespace pictavo {

// Enters the image's indirect reference in the page's XObject dictionary under its resource name;
// nothing happens when the page has no resources or the image no reference. An entry that is
// already there is replaced only when it is a reference to a different object or generation; any
// other existing value is left as it is.
void TPDFPageTree::AddImageResource(const TPDFImage& image) {
    TPDFDictionary* resources = PageResources();
    if (!resources || !image.xobjectRef) return;
    TPDFObject* value = resources->GetValue("XObject");
    TPDFDictionary* xobjects = nullptr;
    if (!value) {
        xobjects = store_.NewDictionary();
        resources->SetValue("XObject", xobjects);
    } else if (!(xobjects = As<TPDFDictionary>(Resolve(value)))) {
        resources->DeleteEntry("XObject");
        xobjects = store_.NewDictionary();
        resources->SetValue("XObject", xobjects);
    }
    TPDFObject* existing = xobjects->GetValue(image.resourceName);
    if (!existing) {
        xobjects->SetValue(image.resourceName, image.xobjectRef);
    } else if (auto* ref = As<TPDFIndRef>(existing);
               ref && (ref->Number() != image.xobjectRef->Number() ||
                       ref->Generation() != image.xobjectRef->Generation())) {
        xobjects->SetValue(image.resourceName, image.xobjectRef);
    }
}

void TPDFPageTree::PaintImageUnder(const TPDFImage& image, std::initializer_list<std::array<double, 6>> outer) {
    // The q and Q pair keeps these cm matrices from affecting whatever the page draws afterwards.
    painter_.WriteLine("q");
    // Composed from the numbers as written, so that what is laid over the picture later lands where readers
    // drew it.
    TPDFMatrix placed{1, 0, 0, 1, 0, 0};
    for (const TPDFMatrix& m : outer) {
        TPDFMatrix written{};
        for (std::size_t i = 0; i < m.size(); ++i) {
            painter_.WriteNumber(m[i]);
            const std::string text = FormatPdfNumber(m[i], painter_.precision());
            // Each number is read back from its formatted text, so the composed matrix carries the
            // same rounding that the content stream does.
            std::from_chars(text.data(), text.data() + text.size(), written[i]);
        }
        painter_.WriteLine("cm");
        placed = ConcatMatrices(written, placed);
    }
    if (image.mirrored) {
        // Maps x to 1 - x inside the unit square: the picture flips left to right without leaving
        // its box.
        painter_.WriteLine("-1 0 0 1 1 0 cm");
        placed = ConcatMatrices({-1, 0, 0, 1, 1, 0}, placed);
    }
    painter_.WriteLine("/" + image.resourceName + " Do");
    painter_.WriteLine("Q");
    // Keeps the composed placement of the image painted last.
    lastImageMatrix_ = placed;
    painter_.Flush();
}

void TPDFPageTree::PaintImage(const TPDFImage& image, double x, double y, double w, double h) {
    // The unit square becomes a w by h box whose top edge lies at y; for example, x=10, y=100,
    // w=50, h=20 covers x from 10 to 60 and y from 80 to 100.
    PaintImageUnder(image, {{w, 0.0, 0.0, h, x, y - h}});
}

void TPDFPageTree::PaintRotatedImage(const TPDFImage& image, double x, double y, double w, double h, double angle) {
    // The angle arrives in degrees and is turned into radians.
    const double r = angle * 0.017453292519943295769;
    const double c = std::cos(r), s = std::sin(r);
    // The outer matrix rotates by angle about (x, y), and the inner one scales the unit square; at
    // 90 degrees, c=0 and s=1, so the picture's width runs up the y axis from (x, y).
    PaintImageUnder(image, {{c, s, -s, c, x, y}, {w, 0.0, 0.0, h, 0.0, 0.0}});
}

} // namespace pictavo
