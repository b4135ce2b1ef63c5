/*
 * Builds small PDF files in the public `bytes` string by appending objects, streams, object
 * streams, cross-reference tables or streams and a startxref trailer, in whatever order a test
 * calls them. Each object written records a type 1 row in rows_, and ObjectStream records type 2
 * rows for its members; a later write of the same number replaces that row. Rows hands the rows
 * back in ascending order for Table or XrefStream. After XrefStream is given a length object,
 * LengthObject must be called to write the size it stored in lastLength_. WriteSimplePages lays
 * out a catalog, page tree, pages and content streams through these calls.
 */
#include "support/pdf_fixture.h"

#include <algorithm>
#include <cstdio>

namespace pictavo::test {

PdfFixture::PdfFixture(std::string_view version) {
    // The header line is followed by a comment line of four bytes above 0x7F.
    bytes = "%PDF-" + std::string(version) + "\n%\xE2\xE3\xCF\xD3\n";
}

std::size_t PdfFixture::Object(int number, std::string_view body, int generation) {
    // The offset is taken before anything is appended, so it points at the object number's first
    // digit.
    const std::size_t at = bytes.size();
    bytes += std::to_string(number) + " " + std::to_string(generation) + " obj\n" + std::string(body) +
             "\nendobj\n";
    // Offsets in rows are measured from `origin`, not from the start of `bytes`: with origin 6, an
    // object written at byte 40 gets field1 34.
    rows_[number] = Row{number, 1, static_cast<std::int64_t>(at - origin), generation};
    return at;
}

std::size_t PdfFixture::Stream(int number, std::string_view dict, std::string_view data) {
    // /Length counts only the data, not the newline written before "endstream".
    return Object(number, "<< " + std::string(dict) + " /Length " + std::to_string(data.size()) +
                              " >>\nstream\n" + std::string(data) + "\nendstream");
}

std::size_t PdfFixture::ObjectStream(int number, const std::vector<std::pair<int, std::string>>& objects) {
    std::string head, body;
    for (const auto& [n, text] : objects) {
        // Member offsets are counted from the start of the body, and /First is the header's
        // length. For example, (3, "<<>>") and (4, "x") give the header "3 0 4 5 \n" and the body
        // "<<>>\nx\n".
        head += std::to_string(n) + " " + std::to_string(body.size()) + " ";
        body += text + "\n";
    }
    head += "\n";
    const std::size_t at = Stream(number,
                                  "/Type /ObjStm /N " + std::to_string(objects.size()) + " /First " +
                                      std::to_string(head.size()),
                                  head + body);
    // Members get type 2 rows naming this stream and their index in it, replacing any type 1 row
    // written earlier for the same number. The stream object itself already has a type 1 row from
    // Stream.
    for (std::size_t i = 0; i < objects.size(); ++i)
        rows_[objects[i].first] = Row{objects[i].first, 2, number, static_cast<int>(i)};
    return at;
}

std::vector<PdfFixture::Row> PdfFixture::Rows() const {
    std::vector<Row> rows;
    // rows_ is a std::map, so the rows come out in ascending object number.
    for (const auto& [n, row] : rows_) rows.push_back(row);
    return rows;
}

PdfFixture::Row PdfFixture::RowOf(int number) const {
    // std::map::at throws std::out_of_range for a number that was never written.
    return rows_.at(number);
}

std::size_t PdfFixture::Table(const std::vector<Row>& rows, std::string_view trailerEntries) {
    const std::size_t at = bytes.size();
    bytes += "xref\n";
    std::vector<Row> kept;
    // Classic table lines cannot name an object stream, so type 2 rows are dropped. The rest are
    // sorted so that runs of consecutive numbers can be found.
    for (const Row& r : rows)
        if (r.type != 2) kept.push_back(r);
    std::sort(kept.begin(), kept.end(), [](const Row& a, const Row& b) { return a.number < b.number; });
    char line[32];
    // Each run of consecutive numbers becomes one subsection: numbers 0, 1, 2, 5 give "0 3" with
    // three lines, then "5 1".
    for (std::size_t i = 0; i < kept.size();) {
        std::size_t j = i + 1;
        while (j < kept.size() && kept[j].number == kept[j - 1].number + 1) ++j;
        bytes += std::to_string(kept[i].number) + " " + std::to_string(j - i) + "\n";
        for (std::size_t k = i; k < j; ++k) {
            const bool free = kept[k].type == 0;
            // Every entry is 20 bytes: a 10-digit field1, a 5-digit generation and n or f. A free
            // row always shows generation 65535, whatever its field2.
            std::snprintf(line, sizeof line, "%010lld %05d %c \n", static_cast<long long>(kept[k].field1),
                          free ? 65535 : kept[k].field2, free ? 'f' : 'n');
            bytes += line;
        }
        i = j;
    }
    bytes += "trailer\n<< " + std::string(trailerEntries) + " >>\n";
    return at;
}

std::size_t PdfFixture::XrefStream(int number, std::vector<Row> rows, std::string_view entries,
                                   int lengthObject) {
    // The rows are sorted before the stream's own row is appended at the end. With rows 1 to 3 and
    // number 4 the index is "1 4"; with number 7 it is "1 3 7 1".
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.number < b.number; });
    const std::size_t at = bytes.size();
    // The stream lists itself.
    rows.push_back(Row{number, 1, static_cast<std::int64_t>(at - origin), 0});
    std::string data, index;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i == 0 || rows[i].number != rows[i - 1].number + 1) {
            std::size_t j = i + 1;
            while (j < rows.size() && rows[j].number == rows[j - 1].number + 1) ++j;
            index += std::to_string(rows[i].number) + " " + std::to_string(j - i) + " ";
        }
        const Row& r = rows[i];
        data += static_cast<char>(r.type);
        // Each entry is 7 bytes, matching /W [1 4 2]: the type, the low 32 bits of field1
        // big-endian, and a 16-bit field2 that is 0 for free rows.
        for (int shift = 24; shift >= 0; shift -= 8) data += static_cast<char>((r.field1 >> shift) & 0xFF);
        const int f2 = r.type == 0 ? 0 : r.field2;
        data += static_cast<char>((f2 >> 8) & 0xFF);
        data += static_cast<char>(f2 & 0xFF);
    }
    const std::string dict = "/Type /XRef /W [ 1 4 2 ] /Index [ " + index + "] " + std::string(entries);
    // Object is called directly because Stream would write a direct /Length. The data size is kept
    // for the LengthObject call that must follow.
    if (lengthObject) {
        lastLength_ = data.size();
        Object(number, "<< " + dict + " /Length " + std::to_string(lengthObject) + " 0 R >>\nstream\n" +
                           data + "\nendstream");
    } else {
        Stream(number, dict, data);
    }
    return at;
}

void PdfFixture::StartXref(std::size_t offset) {
    // `offset` is a position in `bytes`, so origin is subtracted to match the offsets the rows
    // hold.
    bytes += "startxref\n" + std::to_string(offset - origin) + "\n%%EOF\n";
}

void WriteSimplePages(PdfFixture& pdf, int pages, int objectStream, const ObjectEdit& edit) {
    // The data string here is scratch and thrown away, so an edit can change only the dictionary
    // text of objects that are not streams.
    auto edited = [&](int number, std::string dict) {
        std::string data;
        if (edit) edit(number, dict, data);
        return dict;
    };
    std::string kids;
    // Page i is object 2 + i and its content is 2 + pages + i: with 2 pages, pages are 3 and 4 and
    // contents are 5 and 6.
    for (int i = 1; i <= pages; ++i) kids += std::to_string(PageObject(i)) + " 0 R ";
    std::vector<std::pair<int, std::string>> tree;
    tree.emplace_back(2, edited(2, "<< /Type /Pages /Kids [ " + kids + "] /Count " + std::to_string(pages) + " >>"));
    for (int i = 1; i <= pages; ++i)
        tree.emplace_back(PageObject(i),
                          edited(PageObject(i), "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 100 100 ] /Contents " +
                                                    std::to_string(ContentObject(pages, i)) + " 0 R >>"));
    pdf.Object(1, edited(1, "<< /Type /Catalog /Pages 2 0 R >>"));
    if (objectStream) {
        pdf.ObjectStream(objectStream, tree);
    } else {
        for (const auto& [n, text] : tree) pdf.Object(n, text);
    }
    for (int i = 1; i <= pages; ++i) {
        char colour[64];
        // Red comes from i mod 4 and green from i mod 3: page 1 is 0.25 0.33, page 2 is 0.50 0.67,
        // and colours repeat only every 12 pages.
        std::snprintf(colour, sizeof colour, "%.2f %.2f 0.5 rg 10 10 80 80 re f", (i % 4) / 4.0, (i % 3) / 3.0);
        std::string dict, data = colour;
        // `dict` starts empty, so Stream writes only /Length unless the edit adds entries.
        if (edit) edit(ContentObject(pages, i), dict, data);
        pdf.Stream(ContentObject(pages, i), dict, data);
    }
}

} // namespace pictavo::test
