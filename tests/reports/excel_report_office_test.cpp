// The filled report as an outside reader sees it: LibreOffice opens the workbook, and its
// conversions show the cells' texts, where the picture lies and how the page prints.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "reports/excel_report.h"
#include "reports/zip_archive.h"
#include "workbook_fixture.h"

namespace {

// The shell's own lookup gives exit code 0 when the program is on the path.
bool HaveSoffice() {
    return std::system("command -v soffice >/dev/null 2>&1") == 0;
}

// One conversion with a private profile, so parallel tests do not share LibreOffice's.
bool Convert(const std::filesystem::path& input, const std::string& format,
             const std::filesystem::path& outDir, const std::filesystem::path& profile) {
    // The time limit ends a conversion that hangs; its exit code is then not 0, so the result is
    // false. The output takes the input's base name with the new extension.
    const std::string command = "timeout 90 soffice --headless -env:UserInstallation=file://" +
                                profile.string() + " --convert-to '" + format + "' --outdir '" +
                                outDir.string() + "' '" + input.string() + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Splits CSV with one flag for being inside quotes. There, commas and line breaks are plain text
// and a doubled quote is one quote: "a ""b""",c gives the fields a "b" and c. Starts with one
// empty row, so rows.back() is valid from the first character.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
    std::vector<std::vector<std::string>> rows(1);
    std::string field;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // Must be tested before the single quote, which would otherwise end the field in its
            // middle.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            rows.back().push_back(field);
            field.clear();
        } else if (c == '\n') {
            rows.back().push_back(field);
            field.clear();
            // Opens the next row at once, so text that ends in a line break leaves an empty row at
            // the end.
            rows.emplace_back();
        } else if (c != '\r') {
            field += c;
        }
    }
    // A last line without a line break still counts; an empty row left by a final one gains no
    // field.
    if (!field.empty() || !rows.back().empty()) {
        rows.back().push_back(field);
    }
    return rows;
}

// 72 points make an inch of 2.54 cm, so 2.54cm, 25.4mm and 1in all give 72. The whole text must be
// one number and unit: a missing attribute arrives as an empty string and is reported as a
// failure.
double Points(const std::string& length) {
    std::smatch m;
    if (!std::regex_match(length, m, std::regex("([0-9.]+)(in|cm|mm|pt)"))) {
        ADD_FAILURE() << length;
        return 0;
    }
    const double value = std::stod(m.str(1));
    const std::string unit = m.str(2);
    return unit == "in"   ? value * 72
           : unit == "cm" ? value * 72 / 2.54
           : unit == "mm" ? value * 72 / 25.4
                          : value;
}

// The name is put into a regular expression as it stands. A missing attribute and an empty one
// both give an empty string.
std::string Attr(const std::string& tag, const std::string& name) {
    std::smatch m;
    return std::regex_search(tag, m, std::regex(name + "=\"([^\"]*)\"")) ? m.str(1) : "";
}

// The sheet as LibreOffice laid it out: column widths and row heights in points, and the
// picture frame with the cell it is anchored to.
struct OfficeSheet {
    // Repeated columns and rows are written out one by one, so an index here is the zero-based
    // index in the sheet.
    std::vector<double> columns;
    std::vector<double> rows;
    // Stays -1 when no picture frame is found.
    int frameRow = -1;
    int frameColumn = -1;
    double x = 0, y = 0, width = 0, height = 0;
};

// Works in two steps: first the table of style names and lengths, then the sheet's elements in
// document order, looking up each column's and row's style. The flat format keeps the styles ahead
// of the content, and the elements name a style instead of a size.
OfficeSheet ReadFlatOds(const std::string& fods) {
    OfficeSheet sheet;
    std::map<std::string, double> styles;
    const std::regex style(
        "<style:style style:name=\"([^\"]+)\" "
        "style:family=\"table-(?:column|row)\">\\s*<style:table-(?:column|row)-properties "
        "([^>]*)/>");
    for (auto it = std::sregex_iterator(fods.begin(), fods.end(), style);
         it != std::sregex_iterator(); ++it) {
        const std::string props = (*it)[2];
        // A style matched here is for a column or for a row, so one of the two attributes holds
        // the length.
        std::string length = Attr(props, "style:column-width");
        if (length.empty()) {
            length = Attr(props, "style:row-height");
        }
        styles[(*it)[1]] = Points(length);
    }
    const size_t table = fods.find("<table:table ");
    const size_t frame = fods.find("<draw:frame", table);
    const size_t frameEnd = fods.find('>', frame);
    EXPECT_NE(frame, std::string::npos);
    // Without a table or a frame the positions below would be meaningless, so the sheet goes back
    // empty and the caller's checks fail.
    if (table == std::string::npos || frame == std::string::npos) {
        return sheet;
    }
    const std::string frameTag = fods.substr(frame, frameEnd - frame);
    sheet.x = Points(Attr(frameTag, "svg:x"));
    sheet.y = Points(Attr(frameTag, "svg:y"));
    sheet.width = Points(Attr(frameTag, "svg:width"));
    sheet.height = Points(Attr(frameTag, "svg:height"));

    // The character after the name keeps table-column from matching table-columns, and table-row
    // from matching table-rows.
    const std::regex element(
        "<table:(table-column|table-row|table-cell|covered-table-cell)[\\s/>]");
    int row = -1;
    int column = 0;
    const auto end =
        fods.begin() + std::string::difference_type(fods.find("</table:table>", table));
    for (auto it =
             std::sregex_iterator(fods.begin() + std::string::difference_type(table), end, element);
         it != std::sregex_iterator(); ++it) {
        // Match positions count from the start of the search, which is the table, not the
        // document.
        const size_t at = table + size_t(it->position(0));
        const std::string tag = fods.substr(at, fods.find('>', at) - at);
        const std::string kind = (*it)[1];
        const std::string repeated =
            Attr(tag, kind == "table-row" ? "table:number-rows-repeated"
                                          : "table:number-columns-repeated");
        // One element can stand for a long run of equal rows or columns, such as the empty rest of
        // a sheet. The cap keeps the vectors small and still lies well beyond the picture area.
        const int count = repeated.empty() ? 1 : std::min(std::stoi(repeated), 200);
        if (kind == "table-column") {
            sheet.columns.insert(sheet.columns.end(), size_t(count),
                                 styles[Attr(tag, "table:style-name")]);
        } else if (kind == "table-row") {
            // Taken before the insert, so it is the index of the first row of a repeated run.
            row = int(sheet.rows.size());
            column = 0;
            sheet.rows.insert(sheet.rows.end(), size_t(count),
                              styles[Attr(tag, "table:style-name")]);
        } else {
            // The frame lies inside its cell's element, so the last cell that starts before it is
            // the anchor. Each earlier cell is overwritten by the next, and column has not yet
            // moved past the current one.
            if (at < frame) {
                sheet.frameRow = row;
                sheet.frameColumn = column;
            }
            column += count;
        }
    }
    return sheet;
}

// Both ends count. Indices beyond the list add nothing.
double Sum(const std::vector<double>& values, int first, int last) {
    double sum = 0;
    for (int i = first; i <= last && size_t(i) < values.size(); ++i) {
        sum += values[size_t(i)];
    }
    return sum;
}

// Drawing text into an image needs a QGuiApplication. One is made for the whole suite, and just
// when there is none yet; deleting a null pointer afterwards does nothing.
class OfficeReportTest : public WorkbookTest {
protected:
    static void SetUpTestSuite() {
        // Static, because Qt keeps a reference to argc and the pointer to argv for as long as the
        // application lives.
        static int argc = 1;
        static char name[] = "excel_report_office_test";
        static char* argv[] = {name, nullptr};
        if (QGuiApplication::instance() == nullptr) {
            app_ = new QGuiApplication(argc, argv);
        }
    }
    static void TearDownTestSuite() {
        delete app_;
        app_ = nullptr;
    }
    static QGuiApplication* app_;
};

QGuiApplication* OfficeReportTest::app_ = nullptr;

TEST_F(OfficeReportTest, LibreOfficeReadsTheFilledReport) {
    if (!HaveSoffice()) {
        GTEST_SKIP() << "soffice (LibreOffice) is not installed";
    }
    // A picture with a frame and a diagonal, so a cut or a stretch shows in the rendering.
    QImage image(640, 464, QImage::Format_RGB32);
    image.fill(QColor(40, 90, 120));
    {
        // The inner block ends the painter before the image is saved; it must not be drawing on it
        // any more.
        QPainter painter(&image);
        painter.setPen(QPen(Qt::yellow, 6));
        painter.drawRect(3, 3, 633, 457);
        painter.drawLine(0, 0, 639, 463);
        painter.drawText(QRect(0, 0, 640, 464), Qt::AlignCenter, "dash camera");
    }
    const std::string jpeg = Path("Accidents_report.jpg");
    ASSERT_TRUE(image.save(QString::fromStdString(jpeg), "JPEG"));
    const std::string workbook = Path("Accidents_report.xls");
    std::filesystem::copy_file(TARK_REPORT_TEMPLATE, workbook);

    const std::u16string place = u"서울특별시 강남구 테헤란로 152, \"Gate 3\" <B&C> café";
    ExcelReport report;
    ASSERT_TRUE(report.OpenWorkbook(workbook)) << report.LastError();
    // Row and column count from 0, the same as in the parsed CSV: (1, 42) is cell AQ2 here and is
    // read back with cell(1, 42) below.
    report.SetCell(1, 42, u"2026");
    report.SetCell(1, 46, u"12");
    report.SetCell(1, 49, u"20");
    report.SetCell(11, 7, u"2026-12-20");
    report.SetCell(11, 22, u"13:45:09");
    report.SetCell(13, 7, place);
    ASSERT_TRUE(report.InsertPicture(jpeg, 1.38)) << report.LastError();
    ASSERT_TRUE(report.Save()) << report.LastError();

    // The results stay in the build folder for a look at the form.
    const std::filesystem::path out = TARK_OFFICE_OUT_DIR;
    std::filesystem::create_directories(out);
    // Results of an earlier run would otherwise pass for this one's if a conversion wrote nothing.
    for (const char* old :
         {"Accidents_report.csv", "Accidents_report.fods", "Accidents_report.pdf"}) {
        std::filesystem::remove(out / old);
    }
    const std::filesystem::path profile = dir_ / "office_profile";
    // The numbers are character codes for the separator and the quote, 44 for the comma and 34 for
    // ", which ParseCsv relies on; 76 selects UTF-8, needed for the Korean address.
    ASSERT_TRUE(Convert(workbook, "csv:Text - txt - csv (StarCalc):44,34,76", out, profile));
    ASSERT_TRUE(Convert(workbook, "fods", out, profile));
    ASSERT_TRUE(Convert(workbook, "pdf", out, profile));

    const auto csv = ParseCsv(ReadFile((out / "Accidents_report.csv").string()));
    // Rows can be short, so a position outside gives a text that no expectation holds, and the
    // failure reads clearly.
    auto cell = [&](int row, int column) {
        return size_t(row) < csv.size() && size_t(column) < csv[size_t(row)].size()
                   ? csv[size_t(row)][size_t(column)]
                   : std::string("(outside)");
    };
    EXPECT_EQ(cell(1, 42), "2026");
    EXPECT_EQ(cell(1, 46), "12");
    EXPECT_EQ(cell(1, 49), "20");
    EXPECT_EQ(cell(11, 7), "2026-12-20");
    EXPECT_EQ(cell(11, 22), "13:45:09");
    EXPECT_EQ(cell(13, 7), "서울특별시 강남구 테헤란로 152, \"Gate 3\" <B&C> café");
    // The form's own texts came through as well.
    EXPECT_EQ(cell(1, 1), "Traffic accident report");
    EXPECT_EQ(cell(1, 45), "Year");

    // LibreOffice's own layout of the sheet decides where the area is; the picture is anchored
    // in its top left cell, one point in, and stays inside it with its proportions.
    const OfficeSheet sheet = ReadFlatOds(ReadFile((out / "Accidents_report.fods").string()));
    // Row 34 and column 2 counted from 0 are cell C35.
    EXPECT_EQ(sheet.frameRow, 34);
    EXPECT_EQ(sheet.frameColumn, 2);
    // The area is columns C to AH and rows 35 to 54, both ends included.
    const double areaWidth = Sum(sheet.columns, 2, 33);
    const double areaHeight = Sum(sheet.rows, 34, 53);
    EXPECT_NEAR(sheet.x, 1, 0.1);
    EXPECT_NEAR(sheet.y, 1, 0.1);
    // The right and bottom edges keep a point of margin as well. The extra 0.2 takes up the
    // rounding of lengths written in other units.
    EXPECT_LE(sheet.x + sheet.width, areaWidth - 1 + 0.2) << "area " << areaWidth;
    EXPECT_LE(sheet.y + sheet.height, areaHeight - 1 + 0.2) << "area " << areaHeight;
    EXPECT_NEAR(sheet.width / sheet.height, 640.0 / 464.0, 0.01);
    // The side the report fitted reaches the area's margin in the report's own geometry;
    // LibreOffice shows it at the size the drawing gives.
    const std::string drawing = Part(ReadPackage(workbook), "xl/drawings/drawing1.xml");
    std::smatch ext;
    ASSERT_TRUE(
        std::regex_search(drawing, ext, std::regex("<xdr:ext cx=\"([0-9]+)\" cy=\"([0-9]+)\"")));
    // The drawing counts in units of 12700 to the point.
    EXPECT_NEAR(sheet.width, std::stod(ext.str(1)) / 12700, 0.2);
    EXPECT_NEAR(sheet.height, std::stod(ext.str(2)) / 12700, 0.2);

    // One printed page.
    const std::string pdf = ReadFile((out / "Accidents_report.pdf").string());
    // The last class leaves out /Pages, the node that groups the pages.
    const std::regex page("/Type\\s*/Page[^s]");
    EXPECT_EQ(
        std::distance(std::sregex_iterator(pdf.begin(), pdf.end(), page), std::sregex_iterator()),
        1);
    // A rendering to look at, made where Ghostscript is installed. Just its exit code is checked.
    if (std::system("command -v gs >/dev/null 2>&1") == 0) {
        const std::string render = "gs -q -dNOPAUSE -dBATCH -sDEVICE=png16m -r80 -sOutputFile='" +
                                   (out / "Accidents_report.png").string() + "' '" +
                                   (out / "Accidents_report.pdf").string() + "'";
        EXPECT_EQ(std::system(render.c_str()), 0);
    }
}

}  // namespace
