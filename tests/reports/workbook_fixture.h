/*
 * Builds spreadsheet packages and JPEG headers in memory, so that tests need no sample files.
 * Sheet wraps worksheet XML, Workbook zips such sheets with the parts that link them, and
 * WriteFile puts the bytes on disk under a name from Path. ReadPackage and Part go the other way,
 * from a file on disk to the text of one part. The folder made in SetUp is shared through dir_ and
 * removed in TearDown.
 */
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "reports/zip_archive.h"

// A private folder per test and the small packages and pictures the workbook tests use.
class WorkbookTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "workbook_test_XXXXXX").string();
        // mkdtemp overwrites the six X characters in place, so it needs a writable buffer, and
        // pattern holds the real folder name only after this call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        // A test may have taken away write access to the folder, which would block the removal
        // below. Errors go into the ignored code, so cleanup neither throws nor fails a test.
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(dir_, ignored);
    }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    static void WriteFile(const std::string& path, const std::string& bytes) {
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before the caller can read it.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
    static std::string ReadFile(const std::string& path) {
        // A file that cannot be opened reads as an empty string, with no test failure recorded
        // here.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::vector<std::string> FolderNames() const {
        std::vector<std::string> names;
        // The iteration order is unspecified, so sort the result before comparing more than one
        // name.
        for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    // The smallest stream whose size a reader can find: start, a JFIF segment, a baseline
    // frame header, end. Enough for the package; not a picture anything could decode.
    static std::string JpegHeader(int width, int height, unsigned char frameMarker = 0xc0) {
        std::string b = "\xff\xd8";
        // The explicit length keeps the zero bytes, at which a plain literal would be cut off. The
        // segment's own length field, 0x10, counts 16 bytes: all 18 but the two marker bytes.
        b += std::string("\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 18);
        b += std::string("\xff", 1) + char(frameMarker);
        // The frame length 0x11 is 17 bytes: 2 for the length itself, 1 for the precision, 4 for
        // height and width, and 10 for the components.
        b += std::string("\x00\x11\x08", 3);
        // Height comes before width, each with the high byte first: 640 is written as 02 80. Only
        // the low 16 bits of a value survive.
        b += char(height >> 8);
        b += char(height & 0xff);
        b += char(width >> 8);
        b += char(width & 0xff);
        b += std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10);
        b += "\xff\xd9";
        return b;
    }

    // A workbook of one or more sheets; `activeTab` < 0 leaves out the workbook view.
    static std::string Workbook(const std::vector<std::string>& sheets, int activeTab = -1) {
        ZipArchive zip;
        std::string types =
            "<?xml version=\"1.0\"?><Types "
            "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
            "<Default Extension=\"rels\" "
            "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
            "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
            "<Override PartName=\"/xl/workbook.xml\" "
            "ContentType=\"application/"
            "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>";
        std::string workbook =
            "<?xml version=\"1.0\"?><workbook "
            "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">";
        // The tab index counts from 0, so activeTab 1 selects Sheet2. The schema wants the views
        // before the sheet list.
        if (activeTab >= 0) {
            workbook += "<bookViews><workbookView activeTab=\"" + std::to_string(activeTab) +
                        "\"/></bookViews>";
        }
        workbook += "<sheets>";
        std::string rels =
            "<?xml version=\"1.0\"?><Relationships "
            "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
        for (size_t i = 0; i < sheets.size(); ++i) {
            // The number n ties a sheet's entries together: sheets[0] becomes Sheet1 with rId1,
            // which the relationship resolves to worksheets/sheet1.xml, relative to xl/. The part
            // names written further down must follow the same numbering.
            const std::string n = std::to_string(i + 1);
            types += "<Override PartName=\"/xl/worksheets/sheet" + n +
                     ".xml\" ContentType=\"application/"
                     "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
            workbook +=
                "<sheet name=\"Sheet" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
            rels += "<Relationship Id=\"rId" + n +
                    "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                    "relationships/worksheet\" Target=\"worksheets/sheet" +
                    n + ".xml\"/>";
        }
        // The closing tags are added only now because the loop above was still appending one entry
        // per sheet.
        zip.Put("[Content_Types].xml", types + "</Types>");
        zip.Put("_rels/.rels",
                "<?xml version=\"1.0\"?><Relationships "
                "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                "<Relationship Id=\"rId1\" "
                "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
        zip.Put("xl/workbook.xml", workbook + "</sheets></workbook>");
        zip.Put("xl/_rels/workbook.xml.rels", rels + "</Relationships>");
        for (size_t i = 0; i < sheets.size(); ++i) {
            zip.Put("xl/worksheets/sheet" + std::to_string(i + 1) + ".xml", sheets[i]);
        }
        std::string bytes;
        std::string reason;
        // A failed write is recorded as a test failure, but the function still returns whatever
        // bytes it has.
        EXPECT_TRUE(zip.Write(bytes, reason)) << reason;
        return bytes;
    }

    // A worksheet with the given children between its root tags.
    static std::string Sheet(const std::string& inner) {
        // The inner text goes in unescaped, so it must already be well-formed XML. The r prefix is
        // declared here so that children can carry r:id attributes.
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<worksheet "
               "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
               "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">" +
               inner + "</worksheet>";
    }

    static ZipArchive ReadPackage(const std::string& path) {
        ZipArchive zip;
        std::string reason;
        // ASSERT_TRUE would not compile in a function that returns a value, so after a failed read
        // the test goes on with the archive as it is.
        EXPECT_TRUE(zip.Read(ReadFile(path), reason)) << reason;
        return zip;
    }
    static std::string Part(const ZipArchive& zip, const std::string& name) {
        // A missing part fails the test by name and yields an empty string, which spares callers a
        // null check.
        const ZipArchive::Entry* entry = zip.Find(name);
        EXPECT_NE(entry, nullptr) << name;
        return entry != nullptr ? entry->data : std::string();
    }

    std::filesystem::path dir_;
};
