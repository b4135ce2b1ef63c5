// Files and folders dropped from a file manager: which paths a drop means, and the window taking them
// through the same entry point as the open dialog.
#include "app_test_support.h"

#include "app/dropped_files.h"
#include "app/thumbnail_view.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <filesystem>

namespace pictavo::test {
namespace {

namespace fs = std::filesystem;

// Turns a path into a file URL, the form in which a file manager's drag carries it.
QUrl Local(const fs::path& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path.string()));
}

// Expected results are built with this, so they compare equal only if the code under test reports
// paths in the same absolute form as the DropFolder paths.
QString Text(const fs::path& path) {
    return QString::fromStdString(path.string());
}

// A folder as a user might drop it: pictures in mixed case, other files, a hidden picture, a sub-folder.
class DropFolder {
public:
    // Builds the drop fixtures: a folder holding four pictures among other files, a single picture
    // and a text file beside it, and a folder with no pictures; the tests below expect only some
    // of these entries to be picked up.
    DropFolder() {
        const Pictures& p = TestPictures();
        fs::create_directory(dir_ / "album");
        Copy(p.photo(), "album/b-photo.JPG");
        Copy(p.small(), "album/a-small.png");
        Copy(p.scan(), "album/Z-scan.tif");
        Copy(p.broken(), "album/c-broken.jpg");
        WriteFile(dir_ / "album/notes.txt", "not a picture\n");
        WriteFile(dir_ / "album/report.pdf", "%PDF-1.4\n");
        // A picture whose name starts with a dot; it is left out of the expected list for the
        // album.
        Copy(p.small(), "album/.hidden.png");
        // Its picture is expected only when this sub-folder itself is dropped, never when its
        // parent is.
        fs::create_directory(dir_ / "album/nested");
        Copy(p.small(), "album/nested/deeper.png");
        Copy(p.small(), "loose.png");
        WriteFile(dir_ / "loose.txt", "dropped on purpose\n");
        // Holds only a text file, so dropping it must yield no paths at all.
        fs::create_directory(dir_ / "empty");
        WriteFile(dir_ / "empty/readme.txt", "nothing to see\n");
    }
    // Gives the absolute path of an entry inside the temporary folder, for building URLs and
    // expected paths.
    fs::path operator/(std::string_view name) const { return dir_ / name; }

private:
    void Copy(const QString& from, const char* to) { fs::copy_file(from.toStdString(), dir_ / to); }
    TempDir dir_;
};

TEST(DroppedPathsTest, FilesAsGivenFoldersAsTheirPicturesByName) {
    const DropFolder d;
    const fs::path album = d / "album";
    // Expected order ignores case: by byte value "Z-scan.tif" would come first, since 'Z' (0x5A)
    // sorts below 'a' (0x61), but here it comes last, after "c-broken.jpg".
    const QStringList albumPictures = {Text(album / "a-small.png"), Text(album / "b-photo.JPG"),
                                       Text(album / "c-broken.jpg"), Text(album / "Z-scan.tif")};
    struct Case {
        const char* what;
        QList<QUrl> urls;
        QStringList paths;
    };
    const Case cases[] = {
        {"a folder: its pictures only, ignoring case, not deeper", {Local(album)}, albumPictures},
        {"a file of any type, as All Files takes it", {Local(d / "loose.txt")}, {Text(d / "loose.txt")}},
        {"drop order kept, the folder expanded in place",
         {Local(d / "loose.png"), Local(album), Local(d / "loose.txt")},
         QStringList{Text(d / "loose.png")} + albumPictures + QStringList{Text(d / "loose.txt")}},
        {"remote addresses skipped",
         {QUrl("https://example.org/a.png"), Local(d / "loose.png")},
         {Text(d / "loose.png")}},
        {"a sub-folder dropped itself", {Local(album / "nested")}, {Text(album / "nested/deeper.png")}},
        {"a folder without pictures", {Local(d / "empty")}, {}},
    };
    // The case's description is streamed into the failure message, so a failure says which case
    // broke.
    for (const Case& c : cases) EXPECT_EQ(DroppedPaths(c.urls), c.paths) << c.what;
}

TEST(DroppedPathsTest, ProgramArgumentsAreTakenAsADrop) {
    const DropFolder d;
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(Text(d / "album")));
    struct Case {
        const char* what;
        QStringList arguments;
        QStringList paths;
    };
    // In the last case "-odd.png" does not exist, yet it is still expected, so named files are
    // returned without any check that they exist.
    const Case cases[] = {
        {"nothing", {}, {}},
        {"relative to the current folder",
         {"a-small.png", "nested"},
         {Text(d / "album/a-small.png"), Text(d / "album/nested/deeper.png")}},
        {"options skipped", {"--verbose", "-x", Text(d / "loose.png")}, {Text(d / "loose.png")}},
        {"after --, a name starting with a dash is a file", {"--", "-odd.png"}, {Text(d / "album/-odd.png")}},
    };
    for (const Case& c : cases) EXPECT_EQ(ArgumentPaths(c.arguments), c.paths) << c.what;
    QDir::setCurrent(before);
}

TEST(DroppedPathsTest, PatternsAreTheOpenDialogsWithoutAllFiles) {
    QStringList patterns = PictureNamePatterns();
    for (const char* expected : {"*.tif", "*.tiff", "*.jpeg", "*.pcx", "*.dcx", "*.nef", "*.pbm", "*.all"})
        EXPECT_TRUE(patterns.contains(expected)) << expected;
    // "*.*" is the All Files pattern; only the picture patterns are meant here.
    EXPECT_FALSE(patterns.contains("*.*"));
    // removeDuplicates returns how many entries it removed, so zero means every pattern appears
    // once.
    EXPECT_EQ(patterns.removeDuplicates(), 0);
}

TEST(DroppedPathsTest, OnlyLocalFilesCount) {
    // An empty list and a list with only non-file schemes, such as a web address or trash:, both
    // count as having no local files; a single local file among remote ones is enough.
    EXPECT_FALSE(HasLocalFiles({}));
    EXPECT_FALSE(HasLocalFiles({QUrl("https://example.org/a.png"), QUrl("trash:/a.png")}));
    EXPECT_TRUE(HasLocalFiles({QUrl("https://example.org/a.png"), QUrl::fromLocalFile("/tmp/a.png")}));
}

// The defaults are the answer for a drag that was refused.
struct DragAnswer {
    bool accepted = false;
    Qt::DropAction action = Qt::IgnoreAction;
};

// A drag from a file manager entering `target` at its centre, then dropped there, as the window system
// delivers them.
DragAnswer DragAndDrop(QWidget* target, const QList<QUrl>& urls, Qt::DropActions offered, bool drop = true) {
    // The MIME data lives on the stack; this is sound because sendEvent delivers each event
    // synchronously, before this function returns.
    QMimeData mime;
    mime.setUrls(urls);
    // The centre is taken in the target's own coordinates, as the drag events expect.
    const QPointF at = QRectF(target->rect()).center();
    QDragEnterEvent enter(at.toPoint(), offered, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    DragAnswer answer{enter.isAccepted(), enter.dropAction()};
    // As with a real window system, the drop follows only an accepted enter; passing drop as false
    // checks the answer to the enter alone.
    if (!answer.accepted || !drop) return answer;
    QDropEvent dropped(at, offered, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropped);
    return {dropped.isAccepted(), dropped.dropAction()};
}

class DropTest : public WindowTest {};

// One picture is added first, so the dropped album's rows must land after the existing row.
TEST_F(DropTest, AFolderDroppedOnTheListAddsItsPicturesAsTheOpenDialogWould) {
    const DropFolder d;
    AddAndSettle({TestPictures().photo()});
    const DragAnswer answer = DragAndDrop(form_->ListView1->viewport(), {Local(d / "album")},
                                          Qt::CopyAction | Qt::MoveAction | Qt::LinkAction);
    EXPECT_TRUE(answer.accepted);
    EXPECT_EQ(answer.action, Qt::CopyAction) << "a move would let the file manager delete the files";
    // Rows at once, after the ones already there; their columns fill as the files are read.
    EXPECT_EQ(Column(TForm1::ColumnFileName),
              QStringList({"photo.jpg", "a-small.png", "b-photo.JPG", "c-broken.jpg", "Z-scan.tif"}));
    // Rows appear at once, but their columns fill in the background; this waits up to 60 seconds
    // for every row to be read.
    ASSERT_TRUE(QTest::qWaitFor([this] { return form_->PendingRowCount() == 0; }, 60000));
    // The TIFF scan has three pages, and the broken JPEG is still listed, with its size shown as
    // unreadable.
    EXPECT_EQ(Column(TForm1::ColumnPages), QStringList({"1", "1", "1", "1", "3"}));
    EXPECT_EQ(Column(TForm1::ColumnSize),
              QStringList({"640x480", "64x48", "640x480", "unreadable", "200x300"}));
    // The same enabling as after the open dialog.
    EXPECT_TRUE(form_->SpeedButtonClear->isEnabled());
    EXPECT_TRUE(form_->RadioBCPagetoPdf->isEnabled());
}

// Each target is a different part of the window, down to the window itself; every drop adds the
// same file again, so the row count grows by one per target.
TEST_F(DropTest, DropsLandAnywhereOnTheWindow) {
    const DropFolder d;
    QWidget* targets[] = {form_->ListView1->viewport(), form_->ImagingMView2->viewport(), form_->Panel5,
                          form_->SpeedButtonConvert, form_.get()};
    int rows = 0;
    for (QWidget* target : targets) {
        SCOPED_TRACE(target->objectName().toStdString());
        const DragAnswer answer = DragAndDrop(target, {Local(d / "loose.png")}, Qt::CopyAction);
        EXPECT_TRUE(answer.accepted);
        EXPECT_EQ(form_->ListView1->rowCount(), ++rows);
    }
}

TEST_F(DropTest, OnlyLocalFilesAreTakenAndNeverMoved) {
    const DropFolder d;
    struct Case {
        const char* what;
        QList<QUrl> urls;
        Qt::DropActions offered;
        bool accepted;
        Qt::DropAction action;
    };
    const Case cases[] = {
        {"web address", {QUrl("https://example.org/a.png")}, Qt::CopyAction, false, Qt::IgnoreAction},
        {"no addresses at all", {}, Qt::CopyAction, false, Qt::IgnoreAction},
        {"move only", {Local(d / "loose.png")}, Qt::MoveAction, false, Qt::IgnoreAction},
        {"link only", {Local(d / "loose.png")}, Qt::LinkAction, true, Qt::LinkAction},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DragAnswer answer = DragAndDrop(form_->ListView1->viewport(), c.urls, c.offered, false);
        EXPECT_EQ(answer.accepted, c.accepted);
        if (c.accepted) {
            EXPECT_EQ(answer.action, c.action);
        }
    }
    EXPECT_EQ(form_->ListView1->rowCount(), 0);
}

} // namespace
} // namespace pictavo::test
