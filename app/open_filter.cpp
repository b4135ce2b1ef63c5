/*
 * Holds the open dialog's file type table and turns it into Qt name filters. OpenFilters builds a
 * static vector on its first call and returns it by reference, so the dialog and
 * PictureNamePatterns share one order, with the common formats first and "All Files" second.
 * Descriptions are only marked with QT_TRANSLATE_NOOP in the "OpenFilter" context, so the table
 * stays untranslated and OpenDialogNameFilters translates them when it formats each entry.
 */
#include "app/open_filter.h"

#include <QCoreApplication>

namespace pictavo {

// The function-local static is built once, and its const char* fields point at string literals, so
// the returned reference and its pointers stay valid until the program ends. Each description
// carries its own parenthesised list for display, while the second field is what matching uses;
// the two can differ, as in the first entry, whose patterns add *.tiff, *.jpeg and the newer
// formats.
const std::vector<OpenFilter>& OpenFilters() {
    // clang-format off
    static const std::vector<OpenFilter> filters = {
        {QT_TRANSLATE_NOOP("OpenFilter", "Common Graphic Files (*.tif;*.gif;*.jpg;*.pcx;*.bmp;*.ico;*.cur;*.png;*.dcm;*.wmf;*.emf;*.tga;*.pxm;"
         "*.wbmp;*.jp2;*.j2k;*.dcx;*.crw;*.psd;*.iev;*.lyr;*.all)"),
         // The caption stays as it always read; ".jpeg" pictures and the phone and web formats are common
         // enough to be in it too.
         "*.tif;*.tiff;*.gif;*.jpg;*.jpeg;*.pcx;*.bmp;*.ico;*.cur;*.png;*.dcm;*.wmf;*.emf;*.tga;*.pxm;*.wbmp;*.jp2;"
         "*.j2k;*.dcx;*.crw;*.psd;*.iev;*.lyr;*.all;*.heic;*.heif;*.hif;*.avif;*.webp;*.jxl"},
        {QT_TRANSLATE_NOOP("OpenFilter", "All Files (*.*)"), "*.*"},
        {QT_TRANSLATE_NOOP("OpenFilter", "TIFF Bitmap (*.tif;*.tiff;*.fax;*.g3n;*.g3f;*.xif)"), "*.tif;*.tiff;*.fax;*.g3n;*.g3f;*.xif"},
        {QT_TRANSLATE_NOOP("OpenFilter", "CompuServe Bitmap (*.gif)"), "*.gif"},
        {QT_TRANSLATE_NOOP("OpenFilter", "JPEG Bitmap (*.jpg;*.jpeg;*.jpe;*.jif)"), "*.jpg;*.jpeg;*.jpe;*.jif"},
        {QT_TRANSLATE_NOOP("OpenFilter", "PaintBrush (*.pcx)"), "*.pcx"},
        {QT_TRANSLATE_NOOP("OpenFilter", "Windows Bitmap (*.bmp;*.dib;*.rle)"), "*.bmp;*.dib;*.rle"},
        {QT_TRANSLATE_NOOP("OpenFilter", "Windows Icon (*.ico)"), "*.ico"},
        {QT_TRANSLATE_NOOP("OpenFilter", "Windows Cursor (*.cur)"), "*.cur"},
        {QT_TRANSLATE_NOOP("OpenFilter", "Portable Network Graphics (*.png)"), "*.png"},
        {QT_TRANSLATE_NOOP("OpenFilter", "DICOM Bitmap (*.dcm;*.dic;*.dicom;*.v2)"), "*.dcm;*.dic;*.dicom;*.v2"},
        {QT_TRANSLATE_NOOP("OpenFilter", "Windows Metafile (*.wmf)"), "*.wmf"},
        {QT_TRANSLATE_NOOP("OpenFilter", "Enhanced Windows Metafile (*.emf)"), "*.emf"},
        {QT_TRANSLATE_NOOP("OpenFilter", "Targa Bitmap (*.tga;*.targa;*.vda;*.icb;*.vst;*.pix)"), "*.tga;*.targa;*.vda;*.icb;*.vst;*.pix"},
        {QT_TRANSLATE_NOOP("OpenFilter", "Portable Pixmap, GrayMap, BitMap (*.pxm;*.ppm;*.pgm;*.pbm)"), "*.pxm;*.ppm;*.pgm;*.pbm"},
        {QT_TRANSLATE_NOOP("OpenFilter", "Wireless Bitmap (*.wbmp)"), "*.wbmp"},
        {QT_TRANSLATE_NOOP("OpenFilter", "JPEG2000 (*.jp2)"), "*.jp2"},
        {QT_TRANSLATE_NOOP("OpenFilter", "JPEG2000 Code Stream (*.j2k;*.jpc;*.j2c)"), "*.j2k;*.jpc;*.j2c"},
        {QT_TRANSLATE_NOOP("OpenFilter", "Multipage PCX (*.dcx)"), "*.dcx"},
        {QT_TRANSLATE_NOOP("OpenFilter", "Camera RAW (*.crw;*.cr2;*.nef;*.raw;*.pef;*.raf;*.x3f;*.bay;*.orf;*.srf;*.mrw;*.dcr;*.sr2)"),
         "*.crw;*.cr2;*.nef;*.raw;*.pef;*.raf;*.x3f;*.bay;*.orf;*.srf;*.mrw;*.dcr;*.sr2"},
        {QT_TRANSLATE_NOOP("OpenFilter", "Photoshop PSD (*.psd)"), "*.psd"},
        {QT_TRANSLATE_NOOP("OpenFilter", "Vectorial objects (*.iev)"), "*.iev"},
        {QT_TRANSLATE_NOOP("OpenFilter", "Layers (*.lyr)"), "*.lyr"},
        {QT_TRANSLATE_NOOP("OpenFilter", "Layers and objects (*.all)"), "*.all"},
        {QT_TRANSLATE_NOOP("OpenFilter", "High Efficiency Image File (*.heic;*.heif;*.hif)"), "*.heic;*.heif;*.hif"},
        {QT_TRANSLATE_NOOP("OpenFilter", "AV1 Image File (*.avif)"), "*.avif"},
        {QT_TRANSLATE_NOOP("OpenFilter", "WebP Image (*.webp)"), "*.webp"},
        {QT_TRANSLATE_NOOP("OpenFilter", "JPEG XL Image (*.jxl)"), "*.jxl"},
    };
    // clang-format on
    return filters;
}

// The description keeps its own parenthesised list, so each result has two groups, e.g.
// "PaintBrush (*.pcx) (*.pcx)". The appended group is built from the patterns field, so matching
// follows that field even where the caption lists fewer types.
QStringList OpenDialogNameFilters() {
    QStringList result;
    for (const OpenFilter& filter : OpenFilters()) {
        // Qt takes the last parenthesised group as the patterns, separated by blanks.
        const QString patterns = QString::fromLatin1(filter.patterns).replace(u';', u' ');
        result << QStringLiteral("%1 (%2)").arg(QCoreApplication::translate("OpenFilter", filter.description), patterns);
    }
    return result;
}

} // namespace pictavo
