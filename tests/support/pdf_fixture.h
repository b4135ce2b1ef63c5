// Small PDF files written byte by byte, so that a test can lay out the cross-reference data (tables, streams,
// object streams, updates) and damage it exactly where a case needs.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pictavo::test {

class PdfFixture {
public:
    // One cross-reference entry: type 1 at `field1` (an offset), type 2 in object stream `field1` at index
    // `field2`.
    struct Row {
        int number = 0;
        int type = 1;
        std::int64_t field1 = 0;
        int field2 = 0;
    };

    explicit PdfFixture(std::string_view version = "1.5");

    // "n g obj\n<body>\nendobj\n"; returns the offset of its first digit.
    std::size_t Object(int number, std::string_view body, int generation = 0);
    // A stream object with /Length set; `dict` holds the other entries ("/Type /XObject ...").
    std::size_t Stream(int number, std::string_view dict, std::string_view data);
    // An uncompressed object stream holding (number, body) pairs; rows for them are remembered.
    std::size_t ObjectStream(int number, const std::vector<std::pair<int, std::string>>& objects);
    void Raw(std::string_view text) { bytes += text; }

    // A row for every object written so far (type 1) and every object stream member (type 2), ascending.
    std::vector<Row> Rows() const;
    Row RowOf(int number) const;
    // "xref" with one subsection per run of consecutive numbers (type 2 rows are left out), then
    // "trailer\n<< trailerEntries >>\n"; returns the offset of "xref".
    std::size_t Table(const std::vector<Row>& rows, std::string_view trailerEntries);
    // An uncompressed /Type /XRef stream numbered `number` with /W [1 4 2] and an /Index for the rows given;
    // `entries` joins its dictionary. With `lengthObject` its /Length is a reference to that object, which
    // the caller writes with LengthObject. Returns its offset.
    std::size_t XrefStream(int number, std::vector<Row> rows, std::string_view entries, int lengthObject = 0);
    // The object holding the /Length of the last stream written with a reference to it.
    std::size_t LengthObject(int number) { return Object(number, std::to_string(lastLength_)); }
    // "startxref" naming `offset` (a position in `bytes`), then "%%EOF".
    void StartXref(std::size_t offset);

    std::string bytes;
    // Where offset 0 of the cross-reference data lies in `bytes` (junk before the header moves it).
    std::size_t origin = 0;

private:
    std::map<int, Row> rows_;
    std::size_t lastLength_ = 0;
};

// A catalog (1), page tree (2), pages 3.. and their content streams: page i is a 100 x 100 square filled with
// a colour of its own, so that renderings tell the pages apart. The page objects and the tree go into
// `objectStream` (a number) when it is not 0.
// `edit`, when given, may change each object's dictionary text (the whole body of an object that is not a
// stream) and a content stream's data before they are written.
using ObjectEdit = std::function<void(int number, std::string& dict, std::string& data)>;
void WriteSimplePages(PdfFixture& pdf, int pages, int objectStream = 0, const ObjectEdit& edit = {});
// The numbers of the objects WriteSimplePages writes.
inline int PageObject(int page) {
    return 2 + page;
}
inline int ContentObject(int pages, int page) {
    return 2 + pages + page;
}

} // namespace pictavo::test
