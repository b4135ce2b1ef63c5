# `make package`: a Debian package of the release build with CPack's DEB generator. Depends comes from the
# libraries the programs and modules link (dpkg-shlibdeps); the files Debian wants beside the programs
# (copyright, changelog, compressed manual pages) are installed by the top CMakeLists.txt.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pictavo)
set(CPACK_PACKAGE_VENDOR "The Pictavo developers")
set(CPACK_PACKAGE_CONTACT "Pictavo Maintainers <maintainers@pictavo.example>")
set(CPACK_PACKAGE_VERSION ${PICTAVO_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert image files to PDF documents")
set(CPACK_PACKAGE_INSTALL_DIRECTORY pictavo)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://pictavo.github.io/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window needs a platform plugin, which no library links; the text layer needs English at least.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "tesseract-ocr-eng, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "qt6-translations-l10n, tesseract-ocr-deu, tesseract-ocr-fra, tesseract-ocr-spa, sane-utils")
# The long description under the summary line; CPack indents it and turns an empty line into " .".
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Pictavo Converter turns pictures (JPEG, PNG, TIFF including multi-page fax,
GIF, BMP, PCX, ICO, TGA, PNM, JPEG 2000, camera RAW, PSD, DICOM, HEIC and
AVIF, WebP, JPEG XL and more) into PDF files: one PDF for everything, one per
file or one per page, with page and image settings, document properties,
password protection, bookmarks and a searchable text layer.

The package holds the window (pictavo), the command line converter
(pictavo-convert) and a tool to inspect, check and re-save PDF files
(pictavo-pdf).")
include(CPack)
