/*
 * Drives the Excel report writer through real workbook files and compares the saved package with
 * what was there before. A typical test writes a workbook into the fixture's folder, opens it with
 * ExcelReport, sets cells or inserts pictures, saves, then reads the file back as a zip archive
 * and looks at the text of its parts. Opening comes first and nothing reaches the disk before
 * Save, so what a test wants to compare with has to be read or built before that call. The helpers
 * at the top pick cells and attributes out of sheet text with regular expressions. Smaller tests
 * cover column names, JPEG sizes and XML attributes, and the last group checks that a refused or
 * failed operation reports an error and leaves the files as they were.
 */
#include "reports/excel_report.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "reports/jpeg_size.h"
#include "reports/worksheet_xml.h"
#include "reports/xml_scan.h"
#include "reports/zip_archive.h"
#include "workbook_fixture.h"

namespace {

// The element of a cell in a sheet's text, or empty.
std::string CellElement(const std::string& sheet, const std::string& reference) {
    // The quote right after the reference keeps H1 from matching H12. The lazy attribute run lets
    // a self-closing cell end at its own "/>" instead of running on to the "</c>" of a later cell.
    // The pattern expects r to be the first attribute.
    const std::regex cell("<c r=\"" + reference + "\"[^>]*?(/>|>.*?</c>)");
    std::smatch match;
    return std::regex_search(sheet, match, cell) ? match.str(0) : std::string();
}

// The text value of a cell written as an inline string, references decoded.
std::string CellText(const std::string& sheet, const std::string& reference) {
    // A reference the sheet does not hold gives an empty element, which then fails the search
    // below and yields "(none)". That marker keeps a missing inline text apart from one that is
    // present but empty.
    const std::string element = CellElement(sheet, reference);
    std::smatch match;
    if (!std::regex_search(element, match, std::regex("<t xml:space=\"preserve\">(.*?)</t>"))) {
        return "(none)";
    }
    std::string text = match.str(1);
    // The ampersand has to come last. Decoded first, "&amp;lt;" would become "&lt;" and then "<",
    // although the cell's text is the four characters "&lt;".
    const std::pair<const char*, const char*> references[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#13;", "\r"}, {"&amp;", "&"}};
    for (const auto& [from, to] : references) {
        // After a replacement the search goes on behind the inserted character, so decoded text is
        // not decoded again: "&amp;amp;" ends as "&amp;".
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
            text.replace(at, std::strlen(from), to);
            at += std::strlen(to);
        }
    }
    return text;
}

// The space in front of the name keeps a short name such as "s" from matching the tail of a longer
// one. The first match wins, so the attributes of the element's own opening tag come before
// anything in its content. A missing attribute and an empty one both give an empty string.
std::string Attribute(const std::string& element, const std::string& name) {
    std::smatch match;
    return std::regex_search(element, match, std::regex(" " + name + "=\"([^\"]*)\""))
               ? match.str(1)
               : std::string();
}

// Rows ascend and the cells of each row ascend, as readers require.
void ExpectCellsInOrder(const std::string& sheet) {
    // Group 3 holds the cells between the row's tags. For a self-closing row it takes no part in
    // the match and converts to an empty string, so the inner loop has nothing to do.
    const std::regex row("<row r=\"([0-9]+)\"[^>]*?(/>|>(.*?)</row>)");
    // Row numbers start at 1, so zero lets the first row pass the strict comparison. Being strict,
    // that comparison also catches a row number that occurs twice.
    long lastRow = 0;
    for (auto it = std::sregex_iterator(sheet.begin(), sheet.end(), row);
         it != std::sregex_iterator(); ++it) {
        const long number = std::stol((*it)[1]);
        EXPECT_GT(number, lastRow) << "row " << number;
        lastRow = number;
        // This has to be a named copy: the inner iterator keeps positions inside the string for as
        // long as it runs.
        const std::string cells = (*it)[3];
        const std::regex cell("<c r=\"([A-Z]+)([0-9]+)\"");
        std::string lastColumn;
        for (auto c = std::sregex_iterator(cells.begin(), cells.end(), cell);
             c != std::sregex_iterator(); ++c) {
            const std::string column = (*c)[1];
            EXPECT_EQ(std::stol((*c)[2]), number);
            // Column names order by length first and by letters second. A plain string comparison
            // would put "AA" before "Z", though AA is column 26 and Z is column 25.
            EXPECT_TRUE(lastColumn.empty() || column.size() > lastColumn.size() ||
                        (column.size() == lastColumn.size() && column > lastColumn))
                << column << " after " << lastColumn << " in row " << number;
            lastColumn = column;
        }
    }
}

TEST(ColumnLetters, SpreadsheetColumnNames) {
    // Columns count from zero and the letters have no zero digit: 0 to 25 take one letter, the
    // next 676 take two, so 701 is "ZZ" and 702 starts the three-letter names with "AAA". XFD is
    // the last column an xlsx sheet can have. A negative column gives an empty name.
    const std::pair<int, const char*> cases[] = {
        {0, "A"},   {1, "B"},   {25, "Z"},  {26, "AA"},  {33, "AH"},   {42, "AQ"},     {46, "AU"},
        {49, "AX"}, {51, "AZ"}, {52, "BA"}, {701, "ZZ"}, {702, "AAA"}, {16383, "XFD"}, {-1, ""},
    };
    for (const auto& [column, letters] : cases) {
        EXPECT_EQ(ColumnLetters(column), letters) << column;
    }
}

TEST(JpegSize, FrameHeaderGivesTheSize) {
    // Builds a start-of-image marker and one frame header. The segment length 0x0011 is 17: two
    // length bytes, one precision byte, four bytes of size and ten for the three components.
    // Height is stored before width, high byte first, so a height of 464 is 0x01 0xd0. The
    // literals carry explicit lengths because they contain zero bytes, at which a plain C string
    // would end.
    auto header = [](int w, int h, unsigned char marker) {
        return std::string("\xff\xd8\xff", 3) + char(marker) + std::string("\x00\x11\x08", 3) +
               char(h >> 8) + char(h & 0xff) + char(w >> 8) + char(w & 0xff) +
               std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10);
    };
    // The length 6 counts its own two bytes and the four letters. The literal is split because E
    // is a hexadecimal digit: written in one piece, "\x06" would take it into the escape.
    const std::string app = std::string(
        "\xff\xe1\x00\x06"
        "Exif",
        8);
    // The valid cases vary the frame marker and what precedes it. In the fill byte case substr(3)
    // drops the start marker and the 0xff, so of the two 0xff bytes put in front one is fill and
    // the other introduces the marker. In the cut case nine bytes remain, which end right after
    // the height, so the width is missing. A segment length of 1 cannot even cover the two length
    // bytes it includes.
    struct Case {
        const char* what;
        std::string bytes;
        bool ok;
        int width;
        int height;
    } cases[] = {
        {"baseline", header(640, 464, 0xc0), true, 640, 464},
        {"progressive", header(1920, 1080, 0xc2), true, 1920, 1080},
        {"after an APP segment and fill bytes",
         std::string("\xff\xd8", 2) + app + std::string("\xff\xff", 2) +
             header(33, 65535, 0xc1).substr(3),
         true, 33, 65535},
        {"a DHT marker is no frame", header(10, 10, 0xc4), false, 0, 0},
        {"no start marker", header(10, 10, 0xc0).substr(2), false, 0, 0},
        {"cut inside the frame header", header(10, 10, 0xc0).substr(0, 9), false, 0, 0},
        {"zero height (given later by DNL)", header(10, 0, 0xc0), false, 0, 0},
        {"scan before a frame", std::string("\xff\xd8\xff\xda\x00\x02", 6), false, 0, 0},
        {"segment longer than the file", std::string("\xff\xd8\xff\xe0\xff\xff\x00", 7), false, 0,
         0},
        {"segment length below two", std::string("\xff\xd8\xff\xe0\x00\x01\x00\x00", 8), false, 0,
         0},
        {"empty", std::string(), false, 0, 0},
    };
    for (const Case& c : cases) {
        int width = 0;
        int height = 0;
        EXPECT_EQ(ReadJpegSize(c.bytes, width, height), c.ok) << c.what;
        // The size is compared only on success. The test demands nothing of the two outputs after
        // a failure.
        if (c.ok) {
            EXPECT_EQ(width, c.width) << c.what;
            EXPECT_EQ(height, c.height) << c.what;
        }
    }
}

// References that name no valid character stay in the value as they were written: an unknown name,
// character zero, a surrogate and a number above 0x10FFFF. The value of 5000 bare ampersands has
// to come through unchanged too, although each one could begin a reference.
TEST(XmlTagAttribute, ValuesWithReferencesDecoded) {
    const std::pair<std::string, std::string> cases[] = {
        {"a &amp; b", "a & b"},
        {"&lt;&gt;&quot;&apos;", "<>\"'"},
        {"sheet&#49;.xml", "sheet1.xml"},
        {"&#x41;&#xac00;", "A\xea\xb0\x80"},
        {"&bogus; &#0; &#xd800; &#x110000;", "&bogus; &#0; &#xd800; &#x110000;"},
        {"&&&&amp;", "&&&&"},
        {std::string(5000, '&'), std::string(5000, '&')},
    };
    for (const auto& [raw, decoded] : cases) {
        std::string value;
        ASSERT_TRUE(XmlTagAttribute("<t x=\"1\" Target=\"" + raw + "\"/>", "Target", value));
        EXPECT_EQ(value, decoded) << raw.substr(0, 40);
    }
    std::string value;
    // With the last argument true the name is matched behind a namespace prefix, so "id" finds
    // r:id whatever the prefix is called. The third check shows the limits: a namespace
    // declaration such as xmlns:id does not count, and neither does an id without a prefix.
    EXPECT_TRUE(XmlTagAttribute("<sheet r:id='rId3' name=\"S\"/>", "id", value, true));
    EXPECT_EQ(value, "rId3");
    EXPECT_FALSE(XmlTagAttribute("<sheet xmlns:id='x' id='y'/>", "id", value, true));
}

// The report as the viewer fills it, from the template the build writes.
TEST_F(WorkbookTest, ReportFromTheTemplateHoldsCellsAndPicture) {
    const std::string path = Path("Accidents_report.xls");
    const std::string templateBytes = ReadFile(TARK_REPORT_TEMPLATE);
    ASSERT_FALSE(templateBytes.empty()) << TARK_REPORT_TEMPLATE;
    // The test works on a copy, since Save replaces the very file that was opened.
    WriteFile(path, templateBytes);
    const std::string jpeg = JpegHeader(640, 464);
    WriteFile(Path("Accidents_report.jpg"), jpeg);

    ExcelReport report;
    ASSERT_TRUE(report.OpenWorkbook(path)) << report.LastError();
    // The text gathers what needs care on the way into XML: letters outside ASCII, markup
    // characters, quotes, a run that looks like an escape of the format itself (_x0041_) and a
    // control character that XML 1.0 cannot hold.
    const std::string place = "Seoul, 강남구 테헤란로 152 <B&C> \"gate\" 'x' _x0041_ \x01 end";
    // Rows and columns are passed counted from zero while references count rows from one, so row
    // 11 and column 7 are H12.
    const struct {
        int row;
        int column;
        const char* reference;
        std::u16string text;
        std::string utf8;
    } cells[] = {
        {1, 42, "AQ2", u"2026", "2026"},
        {1, 46, "AU2", u"12", "12"},
        {1, 49, "AX2", u"20", "20"},
        {11, 7, "H12", u"2026-12-20", "2026-12-20"},
        {11, 22, "W12", u"13:45:09", "13:45:09"},
        {13, 7, "H14", u"Seoul, 강남구 테헤란로 152 <B&C> \"gate\" 'x' _x0041_ \x01 end", place},
    };
    // Read before Save, while the file on disk is still the untouched template. The comparisons
    // further down rest on this copy.
    const ZipArchive before = ReadPackage(path);
    const std::string templateSheet = Part(before, "xl/worksheets/sheet1.xml");
    for (const auto& cell : cells) {
        report.SetCell(cell.row, cell.column, cell.text);
    }
    ASSERT_TRUE(report.InsertPicture(Path("Accidents_report.jpg"), 1.38)) << report.LastError();
    ASSERT_TRUE(report.Save()) << report.LastError();

    const ZipArchive after = ReadPackage(path);
    const std::string sheet = Part(after, "xl/worksheets/sheet1.xml");
    for (const auto& cell : cells) {
        const std::string element = CellElement(sheet, cell.reference);
        std::string expected = cell.utf8;
        if (std::string(cell.reference) == "H14") {
            // Spreadsheet strings write a character XML cannot carry as _xHHHH_. A literal text of
            // that shape has its first underscore escaped as _x005F_, otherwise a reader would
            // turn _x0041_ into "A". CellText decodes only XML references, so both escapes are
            // still visible here.
            expected = "Seoul, 강남구 테헤란로 152 <B&C> \"gate\" 'x' _x005F_x0041_ _x0001_ end";
        }
        EXPECT_EQ(CellText(sheet, cell.reference), expected) << cell.reference;
        // An inline string keeps its text in the cell itself. That is why the shared string table
        // can be expected unchanged below.
        EXPECT_EQ(Attribute(element, "t"), "inlineStr") << element;
        // The form's box around the cell stays.
        const std::string style = Attribute(CellElement(templateSheet, cell.reference), "s");
        // Without this check two missing styles would compare equal and the next line would prove
        // nothing.
        EXPECT_FALSE(style.empty()) << cell.reference;
        EXPECT_EQ(Attribute(element, "s"), style) << cell.reference;
    }
    ExpectCellsInOrder(sheet);

    EXPECT_EQ(Part(after, "xl/media/image1.jpeg"), jpeg);
    const std::string drawing = Part(after, "xl/drawings/drawing1.xml");
    EXPECT_NE(drawing.find("<xdr:oneCellAnchor"), std::string::npos);
    EXPECT_NE(drawing.find("r:embed=\"rId1\""), std::string::npos);
    EXPECT_NE(
        Part(after, "xl/drawings/_rels/drawing1.xml.rels").find("Target=\"../media/image1.jpeg\""),
        std::string::npos);
    // The picture is reached through a chain: the sheet's relations name the drawing, and the
    // drawing's relations name the image. A package also has to declare a content type for its
    // parts, here by extension for the image and by part name for the drawing.
    const std::string sheetRels = Part(after, "xl/worksheets/_rels/sheet1.xml.rels");
    EXPECT_NE(sheetRels.find("relationships/drawing\" Target=\"../drawings/drawing1.xml\""),
              std::string::npos);
    const std::string types = Part(after, "[Content_Types].xml");
    EXPECT_NE(types.find("Extension=\"jpeg\" ContentType=\"image/jpeg\""), std::string::npos);
    EXPECT_NE(types.find("PartName=\"/xl/drawings/drawing1.xml\""), std::string::npos);
    // <drawing> follows the page setup and header/footer, the last children of the template.
    const size_t drawingAt = sheet.find("<drawing ");
    ASSERT_NE(drawingAt, std::string::npos);
    // If the template had no header and footer element, the search would give npos and this
    // comparison would fail instead of passing unnoticed.
    EXPECT_GT(drawingAt, sheet.find("</headerFooter>"));
    // Skipping the two characters of "/>" leaves what follows the drawing element, which may be
    // only the end of the sheet.
    EXPECT_EQ(sheet.substr(sheet.find("/>", drawingAt) + 2), "</worksheet>");

    // What the report does not touch stays byte for byte.
    for (const char* name : {"xl/styles.xml", "xl/workbook.xml", "xl/sharedStrings.xml",
                             "xl/_rels/workbook.xml.rels", "_rels/.rels", "docProps/core.xml"}) {
        EXPECT_EQ(Part(after, name), Part(before, name)) << name;
    }
    // Outside the cells, the sheet keeps its text as well.
    const size_t tail = templateSheet.find("</sheetData>");
    // The compared stretch runs from the end of the cell table to just before the end of the
    // template's sheet. The same length is taken from the new sheet, so the drawing element added
    // behind that stretch stays out of the comparison.
    const size_t tailEnd = templateSheet.find("</worksheet>");
    EXPECT_EQ(sheet.substr(sheet.find("</sheetData>"), tailEnd - tail),
              templateSheet.substr(tail, tailEnd - tail));
    EXPECT_EQ(sheet.substr(0, sheet.find("<sheetData>")),
              templateSheet.substr(0, templateSheet.find("<sheetData>")));
    // Nothing else in the folder: the temporary file became the workbook.
    EXPECT_EQ(FolderNames().size(), 2u);
}

// The template comes out byte for byte the same from the same sources, so builds do not
// differ by when they ran.
TEST_F(WorkbookTest, TemplateIsTheSameFromRunToRun) {
    const std::string again = Path("Report.src");
    // The paths are put in single quotes so that spaces in them survive the shell.
    const std::string command = std::string("'") + TARK_REPORT_TEMPLATE_TOOL + "' '" +
                                TARK_REPORT_TEMPLATE_PARTS + "' '" + again + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_EQ(ReadFile(again), ReadFile(TARK_REPORT_TEMPLATE));
    // The tool may leave nothing in the folder besides its output.
    EXPECT_EQ(FolderNames().size(), 1u);
}

// Cells land in their row and column order whatever the sheet already holds.
TEST_F(WorkbookTest, SetCellKeepsRowAndCellOrder) {
    // Row and column count from zero. The expected text is the whole cell table, so a change to a
    // neighbouring row or cell shows up as well. The spans hint has to go when a cell is added: in
    // the empty row case it says 1:1, while the new D2 lies in column 4. A replaced cell keeps its
    // style 7 but loses both its type "s" and its old value, since 3 was an index into the shared
    // strings.
    struct Case {
        const char* what;
        std::string sheetData;
        int row;
        int column;
        std::string expected;
    } cases[] = {
        {"empty table", "<sheetData/>", 11, 7,
         "<sheetData><row r=\"12\"><c r=\"H12\" t=\"inlineStr\"><is><t "
         "xml:space=\"preserve\">v</t></is></c></row></sheetData>"},
        {"row before the first", "<sheetData><row r=\"5\"><c r=\"A5\"/></row></sheetData>", 2, 0,
         "<sheetData><row r=\"3\"><c r=\"A3\" t=\"inlineStr\"><is><t "
         "xml:space=\"preserve\">v</t></is></c></row><row r=\"5\"><c "
         "r=\"A5\"/></row></sheetData>"},
        {"row after the last", "<sheetData><row r=\"5\"><c r=\"A5\"/></row></sheetData>", 8, 25,
         "<sheetData><row r=\"5\"><c r=\"A5\"/></row><row r=\"9\"><c r=\"Z9\" "
         "t=\"inlineStr\"><is><t xml:space=\"preserve\">v</t></is></c></row></sheetData>"},
        {"cell between two, span hint dropped",
         "<sheetData><row r=\"5\" spans=\"1:3\" ht=\"20\"><c r=\"A5\"/><c r=\"C5\" "
         "s=\"2\"/></row></sheetData>",
         4, 1,
         "<sheetData><row r=\"5\" ht=\"20\"><c r=\"A5\"/><c r=\"B5\" t=\"inlineStr\"><is><t "
         "xml:space=\"preserve\">v</t></is></c><c r=\"C5\" s=\"2\"/></row></sheetData>"},
        {"value replaced, style kept",
         "<sheetData><row r=\"5\"><c r=\"C5\" s=\"7\" t=\"s\"><v>3</v></c><c "
         "r=\"AA5\"/></row></sheetData>",
         4, 2,
         "<sheetData><row r=\"5\"><c r=\"C5\" s=\"7\" t=\"inlineStr\"><is><t "
         "xml:space=\"preserve\">v</t></is></c><c r=\"AA5\"/></row></sheetData>"},
        {"AA sorts after Z",
         "<sheetData><row r=\"1\"><c r=\"Z1\"/><c r=\"AB1\"/></row></sheetData>", 0, 26,
         "<sheetData><row r=\"1\"><c r=\"Z1\"/><c r=\"AA1\" t=\"inlineStr\"><is><t "
         "xml:space=\"preserve\">v</t></is></c><c r=\"AB1\"/></row></sheetData>"},
        {"empty row element", "<sheetData><row r=\"2\" spans=\"1:1\"/></sheetData>", 1, 3,
         "<sheetData><row r=\"2\"><c r=\"D2\" t=\"inlineStr\"><is><t "
         "xml:space=\"preserve\">v</t></is></c></row></sheetData>"},
        {"rows and cells without numbers count on",
         "<sheetData><row><c/><c/></row><row><c/></row></sheetData>", 1, 1,
         "<sheetData><row><c/><c/></row><row><c/><c r=\"B2\" t=\"inlineStr\"><is><t "
         "xml:space=\"preserve\">v</t></is></c></row></sheetData>"},
    };
    for (const Case& c : cases) {
        const std::string path = Path("order.xlsx");
        WriteFile(path, Workbook({Sheet(c.sheetData)}));
        ExcelReport report;
        ASSERT_TRUE(report.OpenWorkbook(path)) << c.what << ": " << report.LastError();
        report.SetCell(c.row, c.column, u"v");
        ASSERT_TRUE(report.Save()) << report.LastError();
        // Comparing the complete part also covers the text around the cell table.
        EXPECT_EQ(Part(ReadPackage(path), "xl/worksheets/sheet1.xml"), Sheet(c.expected)) << c.what;
    }
}

TEST_F(WorkbookTest, ActiveSheetIsTheWorkbookViewsTab) {
    struct Case {
        int activeTab;
        int filledSheet;
    } cases[] = {{-1, 1}, {0, 1}, {1, 2}, {2, 3}, {7, 1}};
    // activeTab counts from zero and sheet files from one, so tab 1 fills sheet 2. The values -1
    // and 7 name none of the three sheets and fall back to the first.
    for (const Case& c : cases) {
        const std::string path = Path("tabs.xlsx");
        WriteFile(path,
                  Workbook({Sheet("<sheetData/>"), Sheet("<sheetData/>"), Sheet("<sheetData/>")},
                           c.activeTab));
        ExcelReport report;
        ASSERT_TRUE(report.OpenWorkbook(path)) << report.LastError();
        report.SetCell(0, 0, u"here");
        ASSERT_TRUE(report.Save()) << report.LastError();
        const ZipArchive zip = ReadPackage(path);
        for (int sheet = 1; sheet <= 3; ++sheet) {
            const std::string text =
                Part(zip, "xl/worksheets/sheet" + std::to_string(sheet) + ".xml");
            // The comparison works in both directions: the text must be in the expected sheet and
            // absent from the other two.
            EXPECT_EQ(text.find("here") != std::string::npos, sheet == c.filledSheet)
                << "activeTab " << c.activeTab << " sheet " << sheet;
        }
    }
}

// The picture's size follows the sheet's own column widths and row heights.
TEST_F(WorkbookTest, PictureFitsTheAreaBySheetGeometry) {
    // 2.85546875 characters is 20 pixels (15 points) a column with the 7-pixel digit;
    // 11.42578125 is 80 pixels (60 points).
    auto rows = [](double height) {
        // Sixty rows reach past the end of the picture area, so each row the area touches has the
        // given height.
        std::string xml = "<sheetData>";
        for (int r = 1; r <= 60; ++r) {
            xml += "<row r=\"" + std::to_string(r) + "\" ht=\"" + std::to_string(height) +
                   "\" customHeight=\"1\"/>";
        }
        return xml + "</sheetData>";
    };
    const std::string narrow =
        "<sheetFormatPr defaultRowHeight=\"15\"/><cols><col min=\"1\" max=\"60\" "
        "width=\"2.85546875\" customWidth=\"1\"/></cols>";
    // The expected sizes imply an area of 32 columns and 20 rows from C35, that is up to AH54: 32
    // columns of 15 points are 480, 20 rows of 10 points are 200. One point is left free on each
    // side, so the fitted height is 198 and the width 198 * 640 / 464, about 273. In the case with
    // its own columns, C and D take 15 points each and the hidden E takes none. The panorama
    // fitted by height would be 198 * 4 = 792 points wide, so it takes the width of 478 and a
    // height of 119.5.
    struct Case {
        const char* what;
        std::string inner;
        int pictureWidth;
        int pictureHeight;
        double left;  // of C35, points
        double top;
        double width;  // of the picture, points
        double height;
    } cases[] = {
        // Area 480 x 200: wider than 1.38, the height (198) is fitted.
        {"wide area", narrow + rows(10), 640, 464, 30, 340, 198.0 * 640 / 464, 198},
        // Area 480 x 600: the width (478) is fitted.
        {"tall area", narrow + rows(30), 640, 464, 30, 1020, 478, 478.0 * 464 / 640},
        // Defaults only: 64-pixel columns (48 points), 15-point rows; area 1536 x 300.
        {"defaults", "<sheetFormatPr defaultRowHeight=\"15\"/><sheetData/>", 640, 464, 96, 510,
         298.0 * 640 / 464, 298},
        // A wider default column and a few columns of their own inside the area.
        {"default width and own columns",
         "<sheetFormatPr baseColWidth=\"10\" defaultColWidth=\"11.42578125\" "
         "defaultRowHeight=\"20\"/><cols><col min=\"3\" max=\"4\" width=\"2.85546875\"/><col "
         "min=\"5\" max=\"5\" width=\"30\" hidden=\"1\"/></cols><sheetData/>",
         640, 464, 120, 680, 398.0 * 640 / 464, 398},
        // A picture squarer than 1.38 in a wide area: height-fitted, narrower than the area.
        {"square picture", narrow + rows(10), 400, 400, 30, 340, 198, 198},
        // A panorama in an area wider than 1.38: fitting the height would spill over the
        // sides, so the width is fitted.
        {"panorama", narrow + rows(10), 1600, 400, 30, 340, 478, 119.5},
    };
    for (const Case& c : cases) {
        const std::string path = Path("geometry.xlsx");
        WriteFile(path, Workbook({Sheet(c.inner)}));
        WriteFile(Path("picture.jpg"), JpegHeader(c.pictureWidth, c.pictureHeight));
        ExcelReport report;
        ASSERT_TRUE(report.OpenWorkbook(path)) << report.LastError();
        ASSERT_TRUE(report.InsertPicture(Path("picture.jpg"), 1.38)) << report.LastError();
        ASSERT_TRUE(report.Save()) << report.LastError();
        const std::string drawing = Part(ReadPackage(path), "xl/drawings/drawing1.xml");
        std::smatch m;
        ASSERT_TRUE(std::regex_search(
            drawing, m,
            std::regex("<xdr:from><xdr:col>([0-9]+)</xdr:col><xdr:colOff>([0-9]+)</"
                       "xdr:colOff><xdr:row>([0-9]+)</xdr:row><xdr:rowOff>([0-9]+)</"
                       "xdr:rowOff></xdr:from><xdr:ext cx=\"([0-9]+)\" cy=\"([0-9]+)\"/>")))
            << drawing;
        // The anchor counts from zero, so column 2 and row 34 are the cell C35. One point is 12700
        // of the drawing's units, which makes both offsets the one-point margin.
        EXPECT_EQ(m.str(1), "2") << c.what;
        EXPECT_EQ(m.str(2), "12700") << c.what;
        EXPECT_EQ(m.str(3), "34") << c.what;
        EXPECT_EQ(m.str(4), "12700") << c.what;
        // The file holds whole units, so a difference of one unit is allowed for rounding.
        EXPECT_NEAR(std::stod(m.str(5)), c.width * 12700, 1) << c.what;
        EXPECT_NEAR(std::stod(m.str(6)), c.height * 12700, 1) << c.what;
        ASSERT_TRUE(
            std::regex_search(drawing, m, std::regex("<a:off x=\"([0-9]+)\" y=\"([0-9]+)\"/>")));
        // Besides the anchor cell the drawing records the position from the sheet's corner. It is
        // the sum of the columns and rows before C35 plus the margin, so it also checks the
        // geometry outside the area: two columns of 15 points give 30.
        EXPECT_NEAR(std::stod(m.str(1)), (c.left + 1) * 12700, 1) << c.what;
        EXPECT_NEAR(std::stod(m.str(2)), (c.top + 1) * 12700, 1) << c.what;
    }
}

// A sheet that already has a drawing gets the picture added to it; elements after <drawing>
// in the schema's order stay after it; a second picture gets fresh part names and ids.
TEST_F(WorkbookTest, PictureJoinsExistingPartsInOrder) {
    const std::string path = Path("parts.xlsx");
    // The sheet has elements on both sides of the place where the drawing belongs, and an
    // extension with a namespace of its own that has to survive the rewrite.
    WriteFile(path, Workbook({Sheet("<sheetData/><pageMargins left=\"1\" right=\"1\" top=\"1\" "
                                    "bottom=\"1\" header=\"0\" footer=\"0\"/><tableParts "
                                    "count=\"0\"/><extLst><ext uri=\"{X}\"><x:keep "
                                    "xmlns:x=\"urn:k\"/></ext></extLst>")}));
    WriteFile(Path("p.jpg"), JpegHeader(100, 50));
    {
        // Two pictures go in during one session and a third after reopening. The third can take
        // its numbers only from the saved package, not from anything the first report object
        // remembered.
        ExcelReport report;
        ASSERT_TRUE(report.OpenWorkbook(path));
        ASSERT_TRUE(report.InsertPicture(Path("p.jpg"), 1.38)) << report.LastError();
        ASSERT_TRUE(report.InsertPicture(Path("p.jpg"), 1.38)) << report.LastError();
        ASSERT_TRUE(report.Save());
    }
    {
        ExcelReport report;
        ASSERT_TRUE(report.OpenWorkbook(path));
        ASSERT_TRUE(report.InsertPicture(Path("p.jpg"), 1.38)) << report.LastError();
        ASSERT_TRUE(report.Save());
    }
    const ZipArchive zip = ReadPackage(path);
    const std::string sheet = Part(zip, "xl/worksheets/sheet1.xml");
    EXPECT_LT(sheet.find("<pageMargins"), sheet.find("<drawing "));
    EXPECT_LT(sheet.find("<drawing "), sheet.find("<tableParts"));
    // The second search starts one character behind the first hit, so it finds only a further
    // drawing element. All three pictures have to share the one drawing.
    EXPECT_EQ(sheet.find("<drawing ", sheet.find("<drawing ") + 1), std::string::npos);
    EXPECT_NE(sheet.find("<x:keep xmlns:x=\"urn:k\"/>"), std::string::npos);
    const std::string drawing = Part(zip, "xl/drawings/drawing1.xml");
    EXPECT_EQ(zip.Find("xl/drawings/drawing2.xml"), nullptr);
    for (const char* expected : {"id=\"2\"", "id=\"3\"", "id=\"4\"", "r:embed=\"rId1\"",
                                 "r:embed=\"rId2\"", "r:embed=\"rId3\""}) {
        EXPECT_NE(drawing.find(expected), std::string::npos) << expected;
    }
    EXPECT_NE(zip.Find("xl/media/image3.jpeg"), nullptr);
    const std::string types = Part(zip, "[Content_Types].xml");
    // The same position from the front and from the back means there is no second declaration.
    // Repeating one for the same extension or part would make the package invalid.
    EXPECT_EQ(types.find("Extension=\"jpeg\""), types.rfind("Extension=\"jpeg\""));
    EXPECT_EQ(types.find("drawing1.xml"), types.rfind("drawing1.xml"));
}

// Central directory fields, for making damaged packages from sound ones.
void Patch32(std::string& zip, size_t at, uint32_t value) {
    // Zip fields are stored with the low byte first.
    for (int i = 0; i < 4; ++i) {
        zip[at + size_t(i)] = char((value >> (8 * i)) & 0xff);
    }
}

// Returns the offset of the central directory record for a name, to which the callers add the
// offset of the field they damage. If there is none, the test is marked as failed and 0 is
// returned.
size_t CentralHeader(const std::string& zip, const std::string& name) {
    const size_t at = zip.find(std::string("PK\x01\x02", 4) + std::string(42, '\0').substr(0, 0));
    for (size_t p = at; p != std::string::npos; p = zip.find(std::string("PK\x01\x02", 4), p + 1)) {
        // The fixed part of a central directory record is 46 bytes long and the name follows it
        // directly.
        if (zip.compare(p + 46, name.size(), name) == 0) {
            return p;
        }
    }
    ADD_FAILURE() << name;
    return 0;
}

TEST_F(WorkbookTest, BrokenWorkbooksAreRefusedAndLeftAlone) {
    const std::string sound = Workbook({Sheet("<sheetData/>")});
    ZipArchive bomb;
    // Four MiB of zeros deflate to a very small stream, so the archive stays tiny while its
    // content is large.
    bomb.Put("xl/workbook.xml", std::string(4 << 20, '\0'));
    std::string bombBytes;
    std::string reason;
    ASSERT_TRUE(bomb.Write(bombBytes, reason));
    // The entry says 1000 bytes; the stream inflates to 4 MiB.
    std::string understated = bombBytes;
    // Offset 24 is the uncompressed size. Only the directory is changed and the stream stays as it
    // was, so the lie can be noticed only while inflating or by comparing sizes.
    Patch32(understated, CentralHeader(understated, "xl/workbook.xml") + 24, 1000);
    std::string overstated = bombBytes;
    // This claims 200 MiB, again without touching the stream.
    Patch32(overstated, CentralHeader(overstated, "xl/workbook.xml") + 24, 200u << 20);
    std::string badCrc = sound;
    // Offset 16 is the CRC-32 of the uncompressed content.
    Patch32(badCrc, CentralHeader(badCrc, "xl/workbook.xml") + 16, 0x12345678);
    std::string encrypted = sound;
    // Bit 0 of the flags at offset 8 marks an entry as encrypted.
    encrypted[CentralHeader(encrypted, "xl/workbook.xml") + 8] |= 1;
    std::string outside = sound;
    // Offset 42 is where the entry's local header starts, here almost 2 GiB into a small file.
    Patch32(outside, CentralHeader(outside, "xl/workbook.xml") + 42, 0x7fffffff);
    ZipArchive other;
    other.Put("notes.txt", "no workbook here");
    std::string otherBytes;
    ASSERT_TRUE(other.Write(otherBytes, reason));

    // The cases go from the outside in: the file, the zip structure, single entries, the sheet's
    // XML and last the workbook's structure. All of them have to be refused when opening, not
    // later when saving.
    struct Case {
        const char* what;
        std::string bytes;  // empty: no file at all
    } cases[] = {
        {"missing file", ""},
        {"not a zip", "Just some text that is not a zip package at all, long enough."},
        {"truncated zip", sound.substr(0, sound.size() / 2)},
        {"end record cut", sound.substr(0, sound.size() - 3)},
        {"a zip without a workbook", otherBytes},
        {"deflate stream longer than its entry", understated},
        {"entry larger than a workbook may be", overstated},
        {"checksum mismatch", badCrc},
        {"encrypted entry", encrypted},
        {"entry outside the file", outside},
        {"damaged sheet XML", Workbook({Sheet("<sheetData><row r=\"1\"></sheetData>")})},
        {"document type in the sheet",
         Workbook({"<!DOCTYPE worksheet [<!ENTITY a \"b\">]>" + Sheet("<sheetData/>")})},
        {"sheet without cell table", Workbook({Sheet("<cols/>")})},
        {"workbook without sheets", Workbook({})},
    };
    for (const Case& c : cases) {
        const std::string path = Path("broken.xlsx");
        // All cases share one path, so the file of the case before has to go. Otherwise a case
        // without bytes would find it.
        std::filesystem::remove(path);
        if (!c.bytes.empty()) {
            WriteFile(path, c.bytes);
        }
        ExcelReport report;
        EXPECT_FALSE(report.OpenWorkbook(path)) << c.what;
        const std::string& message = report.LastError();
        EXPECT_FALSE(message.empty()) << c.what;
        // The message has to read as a finished sentence and name the file, so that it can be
        // shown to a user as it is.
        EXPECT_EQ(message.back(), '.') << c.what << ": " << message;
        EXPECT_NE(message.find(path), std::string::npos) << c.what << ": " << message;
        // Nothing is written, whatever the caller tries next.
        report.SetCell(0, 0, u"x");
        EXPECT_FALSE(report.InsertPicture(Path("none.jpg"), 1.38));
        EXPECT_FALSE(report.Save()) << c.what;
        // Counting the files shows that no temporary file was left behind and that a missing
        // workbook was not created.
        EXPECT_EQ(FolderNames().size(), c.bytes.empty() ? 0u : 1u) << c.what;
        if (!c.bytes.empty()) {
            EXPECT_EQ(ReadFile(path), c.bytes) << c.what;
        }
    }
}

TEST_F(WorkbookTest, PictureThatIsNoJpegLeavesThePackageAlone) {
    const std::string path = Path("report.xlsx");
    const std::string bytes = Workbook({Sheet("<sheetData/>")});
    WriteFile(path, bytes);
    WriteFile(Path("fake.jpg"), "GIF89a not a jpeg");
    ExcelReport report;
    ASSERT_TRUE(report.OpenWorkbook(path));
    EXPECT_FALSE(report.InsertPicture(Path("fake.jpg"), 1.38));
    EXPECT_NE(report.LastError().find("fake.jpg"), std::string::npos);
    EXPECT_FALSE(report.InsertPicture(Path("missing.jpg"), 1.38));
    // A refused picture does not spoil the report: the workbook can still be saved.
    ASSERT_TRUE(report.Save());
    const ZipArchive zip = ReadPackage(path);
    // An insertion that stopped halfway would show up here as additional entries.
    EXPECT_EQ(zip.Entries().size(), 5u);
    EXPECT_EQ(zip.Find("xl/media/image1.jpeg"), nullptr);
}

TEST_F(WorkbookTest, SaveIntoAVanishedFolderFailsCleanly) {
    const std::filesystem::path folder = dir_ / "gone";
    std::filesystem::create_directory(folder);
    const std::string path = (folder / "report.xlsx").string();
    WriteFile(path, Workbook({Sheet("<sheetData/>")}));
    ExcelReport report;
    ASSERT_TRUE(report.OpenWorkbook(path));
    // The folder goes only after the workbook was opened, so the failure is that of Save alone.
    std::filesystem::remove_all(folder);
    report.SetCell(0, 0, u"x");
    EXPECT_FALSE(report.Save());
    EXPECT_NE(report.LastError().find("cannot be written"), std::string::npos)
        << report.LastError();
    // Save may not bring the folder back in order to succeed.
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(WorkbookTest, SaveIntoAReadOnlyFolderOrFileFailsCleanly) {
    // Permission bits do not hold root back, so Save would succeed and the test would say nothing.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root writes into read-only folders and files";
    }
    namespace fs = std::filesystem;
    // The two cases need different protection. In a read-only folder no temporary file can be
    // created. A read-only file in a writable folder could still be replaced by a rename, which
    // asks only for rights on the folder, so Save has to respect the file's own permissions.
    const struct {
        const char* what;
        fs::perms folder;
        fs::perms file;
    } cases[] = {
        {"read-only folder", fs::perms::owner_read | fs::perms::owner_exec,
         fs::perms::owner_read | fs::perms::owner_write},
        {"read-only file", fs::perms::owner_all, fs::perms::owner_read},
    };
    for (const auto& c : cases) {
        const std::string path = Path("report.xlsx");
        const std::string bytes = Workbook({Sheet("<sheetData/>")});
        WriteFile(path, bytes);
        ExcelReport report;
        ASSERT_TRUE(report.OpenWorkbook(path));
        report.SetCell(0, 0, u"x");
        // The rights are taken away only after opening, so that writing and reading the workbook
        // still work.
        fs::permissions(path, c.file);
        fs::permissions(dir_, c.folder);
        EXPECT_FALSE(report.Save()) << c.what;
        // Restored right after Save, because the next case has to write into the folder again.
        fs::permissions(dir_, fs::perms::owner_all);
        EXPECT_NE(report.LastError().find(path), std::string::npos) << report.LastError();
        EXPECT_EQ(ReadFile(path), bytes) << c.what;
        EXPECT_EQ(FolderNames().size(), 1u) << c.what;
        // The next case writes to the same path, which needs the write permission back.
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    }
}

TEST_F(WorkbookTest, SaveKeepsTheWorkbooksPermissions) {
    const std::string path = Path("report.xlsx");
    WriteFile(path, Workbook({Sheet("<sheetData/>")}));
    // Read and write for the owner and read for the group is a combination a newly created file
    // would hardly get by default. If the replacement file did not take over the old permissions,
    // the comparison would show it.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::owner_write |
                                           std::filesystem::perms::group_read);
    ExcelReport report;
    ASSERT_TRUE(report.OpenWorkbook(path));
    ASSERT_TRUE(report.Save());
    // The mask leaves only the permission bits of owner, group and others.
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read);
}

}  // namespace
