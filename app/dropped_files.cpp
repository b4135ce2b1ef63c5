/*
 * Turns dropped URLs and command-line arguments into the list of paths to add. ArgumentPaths makes
 * each non-option argument an absolute file URL and hands the list to DroppedPaths, so both routes
 * follow one rule: a file passes as its cleaned absolute path, and a folder expands to the files
 * inside it that match. The patterns come from the open dialog's filters through
 * PictureNamePatterns, built on the first DroppedPaths call and kept for the program's life.
 */
#include "app/dropped_files.h"

#include "app/open_filter.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace pictavo {

// Patterns keep their order of first appearance in OpenFilters(); a pattern that several filters
// name, such as "*.tif", is added once.
QStringList PictureNamePatterns() {
    QStringList patterns;
    for (const OpenFilter& filter : OpenFilters()) {
        for (const QString& pattern : QString::fromLatin1(filter.patterns).split(u';', Qt::SkipEmptyParts)) {
            // "*.*" would take every file of the folder, which a drop of a folder does not mean.
            if (pattern != QStringLiteral("*.*") && !patterns.contains(pattern)) patterns << pattern;
        }
    }
    return patterns;
}

bool HasLocalFiles(const QList<QUrl>& urls) {
    return std::any_of(urls.begin(), urls.end(),
                       [](const QUrl& url) { return url.isLocalFile() && !url.toLocalFile().isEmpty(); });
}

QStringList DroppedPaths(const QList<QUrl>& urls) {
    static const QStringList patterns = PictureNamePatterns();
    QStringList paths;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) continue;
        const QString path = url.toLocalFile();
        if (path.isEmpty()) continue;
        const QFileInfo info(path);
        if (!info.isDir()) {
            paths << QDir::cleanPath(info.absoluteFilePath());
            continue;
        }
        // Hidden files stay out, as a file manager shows the folder; unreadable ones are listed and marked.
        const QDir folder(info.absoluteFilePath());
        // Only QDir::Files are listed, so a folder inside a dropped folder adds nothing; filePath
        // joins the folder's absolute path and the name, so these paths need no cleanPath.
        for (const QString& name : folder.entryList(patterns, QDir::Files, QDir::Name | QDir::IgnoreCase))
            paths << folder.filePath(name);
    }
    return paths;
}

QStringList ArgumentPaths(const QStringList& arguments) {
    QList<QUrl> urls;
    bool options = true;
    for (const QString& argument : arguments) {
        if (options && argument == QStringLiteral("--")) {
            options = false;
            continue;
        }
        // After "--", arguments starting with "-" count as paths too; empty ones are skipped
        // either way. Example: {"-v", "--", "-a.png"} gives only -a.png, made absolute against the
        // current folder.
        if (argument.isEmpty() || (options && argument.startsWith(u'-'))) continue;
        urls << QUrl::fromLocalFile(QFileInfo(argument).absoluteFilePath());
    }
    return DroppedPaths(urls);
}

} // namespace pictavo
