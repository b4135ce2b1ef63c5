// What a drop from a file manager, or the program's command line, adds to the list: each file as it is, as
// the open dialog's "All Files" would take it, and each folder as the picture files directly inside it that
// the dialog's filters name.
#pragma once

#include <QList>
#include <QStringList>
#include <QUrl>

namespace pictavo {

// Every file name pattern of the open dialog's filters except "All Files", each once ("*.tif", ...).
QStringList PictureNamePatterns();

// True when some URL names a local file or folder.
bool HasLocalFiles(const QList<QUrl>& urls);

// The paths to add, in drop order: a file as given (readable or not), a folder replaced in place by the
// files directly inside it that match PictureNamePatterns(), case-insensitively, sorted by name. URLs that
// are not local are skipped.
QStringList DroppedPaths(const QList<QUrl>& urls);

// The same for the program's arguments after its name (`pictavo FILE|FOLDER...`, as a desktop's "Open with"
// passes them), relative ones against the current folder; arguments starting with "-" are options and
// skipped, up to a "--".
QStringList ArgumentPaths(const QStringList& arguments);

} // namespace pictavo
