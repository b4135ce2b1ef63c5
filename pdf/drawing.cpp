// Placing pictures on the selected page: the resource entry and the content-stream text.
#include "pdf/image_import.h"
#include "pdf/page_tree.h"

#include <cmath>

namespace pictavo {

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

void TPDFPageTree::PaintImage(const TPDFImage& image, double x, double y, double w, double h) {
    painter_.WriteLine("q");
    for (double v : {w, 0.0, 0.0, h, x, y - h}) painter_.WriteNumber(v);
    painter_.WriteLine("cm");
    if (image.mirrored) painter_.WriteLine("-1 0 0 1 1 0 cm");
    painter_.WriteLine("/" + image.resourceName + " Do");
    painter_.WriteLine("Q");
    painter_.Flush();
}

void TPDFPageTree::PaintRotatedImage(const TPDFImage& image, double x, double y, double w, double h, double angle) {
    const double r = angle * 0.017453292519943295769;
    const double c = std::cos(r), s = std::sin(r);
    painter_.WriteLine("q");
    for (double v : {c, s, -s, c, x, y}) painter_.WriteNumber(v);
    painter_.WriteLine("cm");
    for (double v : {w, 0.0, 0.0, h, 0.0, 0.0}) painter_.WriteNumber(v);
    painter_.WriteLine("cm");
    if (image.mirrored) painter_.WriteLine("-1 0 0 1 1 0 cm");
    painter_.WriteLine("/" + image.resourceName + " Do");
    painter_.WriteLine("Q");
    painter_.Flush();
}

} // namespace pictavo
