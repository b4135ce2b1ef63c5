// Converting one page of a picture file onto the selected page of a document: load it into the working
// image, apply the effects of the settings in their fixed order, write it as a plain image file to the
// temporary file "tmp.dat", import that, then size the page and draw the picture (page_layout.h).
#pragma once

#include "platform/imaging/imaging.h"
#include "settings/page_image_settings.h"

#include <filesystem>

namespace pictavo {

class TLectern;
class TPrivateTempFolder;

class TPageConverter {
public:
    // "tmp.dat" is made anew in `temp` for every page.
    explicit TPageConverter(const TPrivateTempFolder& temp);

    // Draws page `pageIndex` (0-based) of `fileName` on the lectern's selected page; adds no page. Throws
    // ConversionError naming the file, the page and the reason; the page is then left undrawn, never showing
    // the picture of another file.
    void ConverttoPDF(TLectern& lectern, const PageImageSettings& settings, const std::filesystem::path& fileName,
                      int pageIndex);

    // The working image, as the last page left it.
    TImagingView& View() { return view_; }

private:
    const TPrivateTempFolder& temp_;
    TImagingView view_;
};

} // namespace pictavo
