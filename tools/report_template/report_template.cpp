// Writes the accident report template: the fixed parts from the source folder and the form's
// sheet and strings drawn up here, zipped in a fixed order with fixed time stamps so the same
// sources always give the same file.
//   tark810-report-template PARTS_DIR OUTPUT
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "reports/worksheet_xml.h"
#include "reports/xml_scan.h"
#include "reports/zip_archive.h"

namespace {

// Cell formats of xl/styles.xml, by their index there.
enum Style {
    kDefault = 0,
    kTitle = 1,
    kLabel = 2,
    kLabelRight = 3,
    kValue = 4,
    kSection = 5,
    kSubHeader = 6,
    kUnit = 7,
    kCaption = 8,
    kPictureArea = 9,
    kDescription = 10,
    kSignatureLine = 11,
    kDateDigits = 12,
    kTitleRule = 13,
    kNote = 14,
};

// Counted from 0 like the columns in Form, so A is 0, Z is 25 and AZ is 26 + 25 = 51.
constexpr int kLastColumn = 51;  // AZ, the right margin
// Counted from 1: it is the last row's number in the dimension and, in the row loop of SheetXml,
// the end that row indexes 0 to 61 stay below.
constexpr int kLastRow = 62;
// Rows of the boxes to write in; others get their own heights.
constexpr double kRowHeight = 23;

// Collects the form's cells, merged ranges, row heights and texts, then turns them into two XML
// parts. Cell positions and the keys of the heights count from 0, while ranges and the argument of
// Height use the sheet's own numbering. SheetXml refers to texts by their index in StringsXml, so
// both parts must come from the same Form with nothing added between the two calls.
class Form {
public:
    // Gives every cell of the range the style (a merged range draws its border from them).
    void Style(const std::string& range, int style) {
        int firstRow = 0, firstColumn = 0, lastRow = 0, lastColumn = 0;
        Range(range, firstRow, firstColumn, lastRow, lastColumn);
        for (int row = firstRow; row <= lastRow; ++row) {
            for (int column = firstColumn; column <= lastColumn; ++column) {
                // Creates the cell when it is missing and replaces only its style, so a text set
                // earlier survives. Styling B3:AY3 touches columns 1 to 50 of row index 2, fifty
                // cells.
                cells_[{row, column}].style = style;
            }
        }
    }
    // A single cell such as AT2 is styled but not recorded, since a merge needs at least two
    // cells. Ranges are not compared with each other: the caller has to keep them apart, because
    // spreadsheet programs reject a sheet whose merged ranges overlap.
    void Merge(const std::string& range, int style) {
        Style(range, style);
        if (range.find(':') != std::string::npos) {
            merges_.push_back(range);
        }
    }
    // A text in the first cell of the range, the range merged when it spans several cells.
    void Text(const std::string& range, const std::string& text, int style) {
        Merge(range, style);
        int row = 0, column = 0, lastRow = 0, lastColumn = 0;
        Range(range, row, column, lastRow, lastColumn);
        // A merged range shows the content of its top left cell, so the text belongs there. A
        // second text for the same cell takes over the index, and the earlier string stays in the
        // table unused.
        cells_[{row, column}].text = Shared(text);
    }
    // Takes the row number as the sheet shows it and stores it less 1, to match the keys of
    // cells_. A later call for the same row wins.
    void Height(int row1, double points) { heights_[row1 - 1] = points; }

    std::string SheetXml() const;
    std::string StringsXml() const;

private:
    struct Cell {
        int style = kDefault;
        // -1 marks a cell without text; 0 cannot, being the index of the first string.
        int text = -1;
    };

    // Splits a range into its two corners, both inclusive. Without a colon the one cell is both
    // corners, so loops from first to last still visit it once. The corners are not put in order:
    // the upper left one must come first.
    static void Range(const std::string& range, int& firstRow, int& firstColumn, int& lastRow,
                      int& lastColumn) {
        const size_t colon = range.find(':');
        ParseCellReference(range.substr(0, colon), firstRow, firstColumn);
        if (colon == std::string::npos) {
            lastRow = firstRow;
            lastColumn = firstColumn;
        } else {
            ParseCellReference(range.substr(colon + 1), lastRow, lastColumn);
        }
    }
    // Appends without looking for an equal text, so "Phone" gets a new entry at each use. The
    // index handed out is the text's final place in StringsXml, so entries must not be sorted,
    // removed or joined afterwards.
    int Shared(const std::string& text) {
        strings_.push_back(text);
        return int(strings_.size()) - 1;
    }

    // Keyed by row, then column. This ordering gives SheetXml its cells from left to right within
    // each row, as the sheet format expects, and makes the output independent of the order of the
    // drawing calls.
    std::map<std::pair<int, int>, Cell> cells_;
    std::vector<std::string> merges_;
    std::map<int, double> heights_;
    std::vector<std::string> strings_;
};

// Eight significant digits without trailing zeros: 23 gives "23" and 2.85546875 gives "2.8554688".
// The decimal point depends on the C locale, which main leaves at its default; a locale with a
// decimal comma would spoil the attributes.
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.8g", value);
    return text;
}

// Letters count without a zero digit, hence the n - 1 in both the remainder and the division. For
// column 51, n is 52: 51 % 26 = 25 gives Z, then n = 51 / 26 = 1 gives A in front, and n = 0 ends
// with "AZ".
std::string ColumnName(int column) {
    std::string letters;
    for (int n = column + 1; n > 0; n = (n - 1) / 26) {
        letters.insert(letters.begin(), char('A' + (n - 1) % 26));
    }
    return letters;
}

// Writes the worksheet in one pass. The order of the elements is fixed by the sheet format
// (columns, then rows, then merges, then the print settings), so a new element has to go in its
// proper place and not simply at the end.
std::string Form::SheetXml() const {
    // 20 pixels a column: narrow enough for a fine grid, as forms are laid out.
    const double narrow = 2.85546875;
    // Columns that differ from the narrow grid, keyed from 0. A column listed here gets a col
    // element of its own.
    const std::map<int, double> wide = {
        {0, 1.85546875},   // A: left margin
        {45, 4.85546875},  // AT: "Year"
        {48, 5.85546875},  // AW: "Month"
        {50, 3.85546875},  // AY: "Day"
        {51, 1.85546875},  // AZ: right margin
    };
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
        "<sheetPr><pageSetUpPr fitToPage=\"1\"/></sheetPr>"
        "<dimension ref=\"A1:" +
        ColumnName(kLastColumn) + std::to_string(kLastRow) +
        "\"/>"
        "<sheetViews><sheetView showGridLines=\"0\" tabSelected=\"1\" workbookViewId=\"0\">"
        "<selection activeCell=\"H12\" sqref=\"H12\"/></sheetView></sheetViews>"
        "<sheetFormatPr baseColWidth=\"8\" defaultColWidth=\"" +
        Number(narrow) + "\" defaultRowHeight=\"15\"/><cols>";
    int column = 0;
    // Joins neighbouring narrow columns into one col element whose min and max count from 1. Here
    // A stands alone, columns 1 to 44 become min 2 and max 45, AT stands alone again, and so on to
    // AZ.
    while (column <= kLastColumn) {
        const auto special = wide.find(column);
        const double width = special != wide.end() ? special->second : narrow;
        int last = column;
        // Grows the run only from a narrow column and stops before the next listed one. A listed
        // column skips the loop, so its width never spreads to its neighbours.
        while (last + 1 <= kLastColumn && wide.find(last + 1) == wide.end() &&
               special == wide.end()) {
            ++last;
        }
        xml += "<col min=\"" + std::to_string(column + 1) + "\" max=\"" + std::to_string(last + 1) +
               "\" width=\"" + Number(width) + "\" customWidth=\"1\"/>";
        column = last + 1;
    }
    xml += "</cols><sheetData>";
    // Regroups the cells by row. Because cells_ is sorted, each row's list is filled in rising
    // column order and needs no sorting.
    std::map<int, std::vector<std::pair<int, Cell>>> rows;
    for (const auto& [position, cell] : cells_) {
        rows[position.first].push_back({position.second, cell});
    }
    for (int row = 0; row < kLastRow; ++row) {
        // The bare lookup is deliberate: it adds an empty entry for a row without cells. Spacer
        // rows such as 1, 4 and 9 would otherwise get no row element and lose their heights.
        rows[row];
    }
    for (const auto& [row, cells] : rows) {
        xml += "<row r=\"" + std::to_string(row + 1) + "\"";
        const auto height = heights_.find(row);
        // Rows without a Height call, such as row 6, get kRowHeight. The height is marked as
        // custom for each row, so that a spreadsheet program keeps it instead of fitting it to the
        // text.
        xml += " ht=\"" + Number(height != heights_.end() ? height->second : kRowHeight) +
               "\" customHeight=\"1\"";
        xml += ">";
        for (const auto& [column, cell] : cells) {
            xml += "<c r=\"" + ColumnName(column) + std::to_string(row + 1) + "\"";
            // Style 0 is what the format assumes when the attribute is absent.
            if (cell.style != kDefault) {
                xml += " s=\"" + std::to_string(cell.style) + "\"";
            }
            // The type "s" makes the value an index into the shared strings; without it the index
            // would show up as a number in the cell.
            if (cell.text >= 0) {
                xml += " t=\"s\"><v>" + std::to_string(cell.text) + "</v></c>";
            } else {
                // A cell with no text is still written for its style. The covered cells of a
                // merged range end up here and carry the outer parts of its border.
                xml += "/>";
            }
        }
        xml += "</row>";
    }
    // The count has to agree with the number of mergeCell elements that follow.
    xml += "</sheetData><mergeCells count=\"" + std::to_string(merges_.size()) + "\">";
    for (const std::string& range : merges_) {
        xml += "<mergeCell ref=\"" + range + "\"/>";
    }
    // The footer codes start with an ampersand, which has to be escaped inside XML. L and R open
    // the left and right parts, 8 sets the font size, P is the page number and N the number of
    // pages.
    xml +=
        "</mergeCells>"
        "<printOptions horizontalCentered=\"1\"/>"
        "<pageMargins left=\"0.5\" right=\"0.5\" top=\"0.6\" bottom=\"0.6\" header=\"0.3\" "
        "footer=\"0.3\"/>"
        "<pageSetup paperSize=\"9\" orientation=\"portrait\" fitToWidth=\"1\" "
        "fitToHeight=\"1\"/>"
        "<headerFooter><oddFooter>&amp;L&amp;8Traffic accident report&amp;R&amp;8Page &amp;P of "
        "&amp;N</oddFooter></headerFooter>"
        "</worksheet>";
    return xml;
}

// Writes the texts in the order Shared numbered them. Both counts are the size of the list, as
// each entry is used as one of its own even when two texts are equal.
std::string Form::StringsXml() const {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"" +
        std::to_string(strings_.size()) + "\" uniqueCount=\"" + std::to_string(strings_.size()) +
        "\">";
    for (const std::string& text : strings_) {
        xml += "<si><t>" + XmlEscape(text) + "</t></si>";
    }
    return xml + "</sst>";
}

// Draws a heading on the given row and eight labelled boxes on the rows below it. With row 20 and
// columns B, I, H, Y, the heading spans B20:Y20, the first label is B21:H21 with its box at
// I21:Y21, and the last pair is on row 28. Another field would move the end to row 29, which
// DrawForm uses as a spacer.
void Party(Form& form, int row, const std::string& labels, const std::string& values,
           const std::string& labelEnd, const std::string& valueEnd, const std::string& title) {
    form.Text(labels + std::to_string(row) + ":" + valueEnd + std::to_string(row), title,
              kSubHeader);
    static const char* const fields[] = {
        "Name",           "Address", "Phone",         "Driving licence no.", "Vehicle registration",
        "Make and model", "Insurer", "Policy number",
    };
    for (const char* field : fields) {
        // Steps down before drawing, which keeps the first field off the heading's row.
        ++row;
        form.Text(labels + std::to_string(row) + ":" + labelEnd + std::to_string(row), field,
                  kLabel);
        form.Merge(values + std::to_string(row) + ":" + valueEnd + std::to_string(row), kValue);
    }
}

// Lays the form out from top to bottom with fixed row numbers. Inserting a row means renumbering
// all references below it, along with kLastRow.
Form DrawForm() {
    Form form;
    // Title and the report date; the date's digits are filled by the viewer.
    form.Height(1, 8);
    form.Height(2, 30);
    form.Text("B2:AE2", "Traffic accident report", kTitle);
    form.Text("AJ2:AP2", "Report date", kLabelRight);
    form.Merge("AQ2:AS2", kDateDigits);
    form.Text("AT2", "Year", kUnit);
    form.Merge("AU2:AV2", kDateDigits);
    form.Text("AW2", "Month", kUnit);
    form.Style("AX2", kDateDigits);
    form.Text("AY2", "Day", kUnit);
    // Styled without merging: the rule is made of the borders of fifty separate cells.
    form.Style("B3:AY3", kTitleRule);
    form.Height(3, 6);
    form.Height(4, 10);

    form.Text("B5:AY5", "Reporting person", kSection);
    form.Height(5, 24);
    form.Text("B6:G6", "Name", kLabel);
    form.Merge("H6:AC6", kValue);
    form.Text("AE6:AH6", "Phone", kLabel);
    form.Merge("AI6:AY6", kValue);
    form.Text("B7:G7", "Address", kLabel);
    form.Merge("H7:AY7", kValue);
    form.Text("B8:G8", "Role", kLabel);
    form.Text("H8:AY8", "Driver  /  Passenger  /  Witness  /  Other: ______________________",
              kLabel);
    form.Height(9, 10);

    form.Text("B10:AY10", "The accident", kSection);
    form.Height(10, 24);
    form.Height(11, 4);
    form.Text("B12:G12", "Date of accident", kLabel);
    form.Merge("H12:T12", kValue);
    form.Text("U12:V12", "Time", kLabelRight);
    form.Merge("W12:AH12", kValue);
    form.Text("AJ12:AN12", "Weather", kLabel);
    form.Merge("AO12:AY12", kValue);
    form.Height(13, 4);
    form.Text("B14:G14", "Place", kLabel);
    form.Merge("H14:AY14", kValue);
    form.Height(15, 4);
    form.Text("B16:G16", "Road and light", kLabel);
    form.Merge("H16:AY16", kValue);
    form.Text("B17:G17", "Injuries", kLabel);
    form.Merge("H17:AC17", kValue);
    form.Text("AE17:AJ17", "Police informed", kLabel);
    form.Merge("AK17:AY17", kValue);
    form.Height(18, 10);

    form.Text("B19:AY19", "Drivers and vehicles involved", kSection);
    form.Height(19, 24);
    // The two parties share rows 20 to 28: A takes columns B to Y, B takes AA to AY, and column Z
    // stays free as the gap between them.
    Party(form, 20, "B", "I", "H", "Y", "Party A (this vehicle)");
    Party(form, 20, "AA", "AH", "AG", "AY", "Party B");
    form.Height(29, 10);
    form.Height(20, 20);

    form.Text("B30:AY30", "Witnesses", kSection);
    form.Height(30, 24);
    for (int row : {31, 32}) {
        const std::string r = std::to_string(row);
        form.Text("B" + r + ":G" + r, row == 31 ? "Witness 1" : "Witness 2", kLabel);
        form.Merge("H" + r + ":AC" + r, kValue);
        form.Text("AE" + r + ":AH" + r, "Phone", kLabel);
        form.Merge("AI" + r + ":AY" + r, kValue);
    }
    form.Height(33, 12);
    form.Height(34, 18);

    // The picture area is one merged cell with a frame; the viewer places the picture in it.
    form.Text("C34:AH34", "Picture of the moment (dash camera)", kCaption);
    form.Text("AJ34:AY34", "Description of the accident", kCaption);
    form.Merge("C35:AH54", kPictureArea);
    form.Merge("AJ35:AY54", kDescription);
    // The picture and description boxes span these twenty rows, so their height is 20 * 18 = 360
    // points. Changing the row height here resizes both.
    for (int row = 35; row <= 54; ++row) {
        form.Height(row, 18);
    }
    form.Height(55, 12);

    form.Text("B56:AY56", "Signatures", kSection);
    form.Height(56, 24);
    form.Height(57, 48);
    form.Height(58, 16);
    form.Height(59, 16);
    // Row 57 is left tall and empty for the signatures; the styled cells of row 58 form the line
    // under them, with the captions on row 59.
    form.Style("C58:U58", kSignatureLine);
    form.Style("AE58:AX58", kSignatureLine);
    form.Text("C59:U59", "Party A: name and signature", kCaption);
    form.Text("AE59:AX59", "Party B: name and signature", kCaption);
    form.Height(60, 10);
    form.Height(61, 16);
    form.Text("B61:AY61",
              "Fill in one copy per vehicle. Both parties keep a signed copy; signing states the "
              "facts and admits no liability.",
              kNote);
    form.Height(62, 6);
    return form;
}

// Replaces bytes with the file's content, or returns false and leaves them alone when the file
// cannot be opened. Binary mode keeps line ends as they are, so the package does not depend on the
// platform.
bool ReadFile(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

}  // namespace

// Returns 2 for wrong arguments, 1 for a failed step and 0 on success. Each part is read or taken
// from the form, checked and added; the output is touched only after the whole archive has been
// built in memory.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tark810-report-template PARTS_DIR OUTPUT\n");
        return 2;
    }
    const std::string parts = argv[1];
    // Both generated parts below are taken from this one form, so the string indexes in the sheet
    // fit the string table.
    const Form form = DrawForm();
    // The order of a package made by a spreadsheet program: content types first.
    const std::vector<std::pair<std::string, std::string>> order = {
        {"[Content_Types].xml", {}},
        {"_rels/.rels", {}},
        {"docProps/app.xml", {}},
        {"docProps/core.xml", {}},
        {"xl/workbook.xml", {}},
        {"xl/_rels/workbook.xml.rels", {}},
        {"xl/styles.xml", {}},
        {"xl/sharedStrings.xml", form.StringsXml()},
        {"xl/worksheets/sheet1.xml", form.SheetXml()},
    };
    ZipArchive zip;
    for (const auto& [name, generated] : order) {
        std::string data = generated;
        // An empty entry in the list means the part comes from the folder, under the same relative
        // name as in the package. Generated parts are never empty, as they start with the XML
        // declaration.
        if (data.empty() && !ReadFile(parts + "/" + name, data)) {
            std::fprintf(stderr, "tark810-report-template: cannot read %s/%s\n", parts.c_str(),
                         name.c_str());
            return 1;
        }
        XmlTag root;
        // Generated parts are checked as well as read ones, so a slip in the string building above
        // stops the run before an output is written.
        if (!XmlScan(data).CheckDocument(root)) {
            std::fprintf(stderr, "tark810-report-template: %s is not well-formed\n", name.c_str());
            return 1;
        }
        zip.Put(name, std::move(data));
    }
    std::string bytes;
    std::string why;
    if (!zip.Write(bytes, why)) {
        std::fprintf(stderr, "tark810-report-template: %s\n", why.c_str());
        return 1;
    }
    const std::string output = argv[2];
    // Placed beside the output so that the rename stays within one file system. On POSIX systems
    // the rename then replaces an older output in one step.
    const std::string temporary = output + ".tmp";
    {
        // The enclosing block closes the stream before the file is renamed.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "tark810-report-template: cannot write %s\n", temporary.c_str());
            return 1;
        }
    }
    if (std::rename(temporary.c_str(), output.c_str()) != 0) {
        std::fprintf(stderr, "tark810-report-template: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
