#include "app/open_filter.h"

namespace pictavo {

const std::vector<OpenFilter>& OpenFilters() {
    // clang-format off
    static const std::vector<OpenFilter> filters = {
        {"Common Graphic Files (*.tif;*.gif;*.jpg;*.pcx;*.bmp;*.ico;*.cur;*.png;*.dcm;*.wmf;*.emf;*.tga;*.pxm;"
         "*.wbmp;*.jp2;*.j2k;*.dcx;*.crw;*.psd;*.iev;*.lyr;*.all)",
         // The caption stays as it always read; ".jpeg" pictures and the phone and web formats are common
         // enough to be in it too.
         "*.tif;*.tiff;*.gif;*.jpg;*.jpeg;*.pcx;*.bmp;*.ico;*.cur;*.png;*.dcm;*.wmf;*.emf;*.tga;*.pxm;*.wbmp;*.jp2;"
         "*.j2k;*.dcx;*.crw;*.psd;*.iev;*.lyr;*.all;*.heic;*.heif;*.hif;*.avif;*.webp;*.jxl"},
        {"All Files (*.*)", "*.*"},
        {"TIFF Bitmap (*.tif;*.tiff;*.fax;*.g3n;*.g3f;*.xif)", "*.tif;*.tiff;*.fax;*.g3n;*.g3f;*.xif"},
        {"CompuServe Bitmap (*.gif)", "*.gif"},
        {"JPEG Bitmap (*.jpg;*.jpeg;*.jpe;*.jif)", "*.jpg;*.jpeg;*.jpe;*.jif"},
        {"PaintBrush (*.pcx)", "*.pcx"},
        {"Windows Bitmap (*.bmp;*.dib;*.rle)", "*.bmp;*.dib;*.rle"},
        {"Windows Icon (*.ico)", "*.ico"},
        {"Windows Cursor (*.cur)", "*.cur"},
        {"Portable Network Graphics (*.png)", "*.png"},
        {"DICOM Bitmap (*.dcm;*.dic;*.dicom;*.v2)", "*.dcm;*.dic;*.dicom;*.v2"},
        {"Windows Metafile (*.wmf)", "*.wmf"},
        {"Enhanced Windows Metafile (*.emf)", "*.emf"},
        {"Targa Bitmap (*.tga;*.targa;*.vda;*.icb;*.vst;*.pix)", "*.tga;*.targa;*.vda;*.icb;*.vst;*.pix"},
        {"Portable Pixmap, GrayMap, BitMap (*.pxm;*.ppm;*.pgm;*.pbm)", "*.pxm;*.ppm;*.pgm;*.pbm"},
        {"Wireless Bitmap (*.wbmp)", "*.wbmp"},
        {"JPEG2000 (*.jp2)", "*.jp2"},
        {"JPEG2000 Code Stream (*.j2k;*.jpc;*.j2c)", "*.j2k;*.jpc;*.j2c"},
        {"Multipage PCX (*.dcx)", "*.dcx"},
        {"Camera RAW (*.crw;*.cr2;*.nef;*.raw;*.pef;*.raf;*.x3f;*.bay;*.orf;*.srf;*.mrw;*.dcr;*.sr2)",
         "*.crw;*.cr2;*.nef;*.raw;*.pef;*.raf;*.x3f;*.bay;*.orf;*.srf;*.mrw;*.dcr;*.sr2"},
        {"Photoshop PSD (*.psd)", "*.psd"},
        {"Vectorial objects (*.iev)", "*.iev"},
        {"Layers (*.lyr)", "*.lyr"},
        {"Layers and objects (*.all)", "*.all"},
        {"High Efficiency Image File (*.heic;*.heif;*.hif)", "*.heic;*.heif;*.hif"},
        {"AV1 Image File (*.avif)", "*.avif"},
        {"WebP Image (*.webp)", "*.webp"},
        {"JPEG XL Image (*.jxl)", "*.jxl"},
    };
    // clang-format on
    return filters;
}

QStringList OpenDialogNameFilters() {
    QStringList result;
    for (const OpenFilter& filter : OpenFilters()) {
        // Qt takes the last parenthesised group as the patterns, separated by blanks.
        const QString patterns = QString::fromLatin1(filter.patterns).replace(u';', u' ');
        result << QStringLiteral("%1 (%2)").arg(QString::fromLatin1(filter.description), patterns);
    }
    return result;
}

} // namespace pictavo
