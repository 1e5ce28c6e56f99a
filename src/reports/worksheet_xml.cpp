/*
 * Edits a worksheet's XML as one string and works out cell positions from it. Load checks the
 * text, keeps the element prefix and reads column widths and row heights into tables, from which
 * the position methods answer without scanning again. SetCellText and AddDrawing scan text_ anew
 * on each call and splice markup into it, because offsets from an earlier scan no longer fit after
 * an edit. A failed Load empties text_, and the edits then return false.
 */
#include "reports/worksheet_xml.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "reports/xml_scan.h"

namespace {

constexpr const char* kRelationshipsNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Children of a worksheet that come after <drawing>, in the order the schema gives them.
constexpr std::string_view kAfterDrawing[] = {
    "legacyDrawing", "legacyDrawingHF", "drawingHF",  "picture", "oleObjects",
    "controls",      "webPublishItems", "tableParts", "extLst",
};

// The whole text must be the number: "12pt" is refused although from_chars reads the 12. isfinite
// refuses "inf" and "nan", which from_chars accepts.
bool ParseNumber(std::string_view text, double& value) {
    if (text.empty()) {
        return false;
    }
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size() &&
           std::isfinite(value);
}

bool ParseInt(std::string_view text, int& value) {
    if (text.empty()) {
        return false;
    }
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

bool IsTrue(std::string_view text) {
    return text == "1" || text == "true";
}

bool IsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Spreadsheet programs read "_xHHHH_" in a string as the character HHHH; a text that holds
// such a sequence gets its underscore escaped, and control characters that XML cannot carry
// travel in the same form.
std::string EscapeCellText(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    char code[8];
    for (size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        // Only the opening underscore is replaced, and the loop goes on at the x: "_x0041_"
        // becomes "_x005F_x0041_", which reads back as typed. The closing underscore is examined
        // in its own turn, since it may open the next sequence, as in "_x0041_x0042_".
        if (c == '_' && i + 6 < utf8.size() && utf8[i + 1] == 'x' && IsHex(utf8[i + 2]) &&
            IsHex(utf8[i + 3]) && IsHex(utf8[i + 4]) && IsHex(utf8[i + 5]) && utf8[i + 6] == '_') {
            out += "_x005F_";
            continue;
        }
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            std::snprintf(code, sizeof code, "_x%04X_", unsigned(c));
            out += code;
            continue;
        }
        out.push_back(char(c));
    }
    return XmlEscape(out);
}

std::string_view TagText(std::string_view text, const XmlTag& tag) {
    return text.substr(tag.begin, tag.end - tag.begin);
}

// Where the end tag of a (checked, non-empty) element begins.
size_t EndTagBegin(std::string_view text, const XmlTag& start, size_t elementEnd) {
    // An end tag holds no '<' of its own, so the last one before the element's end opens it.
    const size_t at = text.rfind('<', elementEnd - 1);
    return at < start.end ? start.end : at;
}

}  // namespace

// Letters count in base 26 with A as 1, so "AQ" is 1 * 26 + 17 = 43, column 42, and "XFD" is
// 16384, the last column allowed. A fourth letter stays in the rest and makes ParseInt fail; lower
// case letters and "$" are refused too. row and column are set only on success.
bool ParseCellReference(std::string_view reference, int& row, int& column) {
    size_t i = 0;
    int letters = 0;
    while (i < reference.size() && reference[i] >= 'A' && reference[i] <= 'Z' && i < 3) {
        letters = letters * 26 + (reference[i] - 'A' + 1);
        ++i;
    }
    int number = 0;
    // The order matters: ParseInt refuses an empty rest, so reference[i] further on is read only
    // where a character exists.
    if (i == 0 || !ParseInt(reference.substr(i), number) || number < 1 ||
        number > WorksheetXml::kMaxRows || letters > WorksheetXml::kMaxColumns ||
        reference[i] == '+' || reference[i] == '-') {
        return false;
    }
    row = number - 1;
    column = letters - 1;
    return true;
}

bool WorksheetXml::Load(std::string text) {
    text_ = std::move(text);
    XmlScan scan(text_);
    XmlTag root;
    XmlTag sheetData;
    if (!scan.CheckDocument(root) || XmlLocalName(root.name) != "worksheet" ||
        root.kind != XmlTag::Kind::Start || !scan.FindChild(root, "sheetData", sheetData)) {
        text_.clear();
        return false;
    }
    // A copy, since edits change text_. Element puts it before new names, so they land in the same
    // namespace as the sheet's own.
    prefix_ = std::string(XmlPrefix(root.name));
    ReadGeometry();
    return true;
}

double WorksheetXml::ColumnWidthToPoints(double characters) {
    if (!(characters > 0)) {
        return 0;
    }
    // Characters to whole pixels as spreadsheet programs round them, then 96 dpi to points.
    const double pixels =
        std::floor((256 * characters + std::floor(128.0 / kMaxDigitWidth)) / 256 * kMaxDigitWidth);
    // A pixel is 0.75 points. A width of 9.140625 gives (2340 + 18) / 256 * 7 = 64.48, so 64
    // pixels and 48 points.
    return pixels * 0.75;
}

// Runs after Load has checked the document, so the root and sheetData are not tested again. The
// defaults are read first because a <col> without a usable width falls back on them. Unusable
// values are passed over and do not fail the load.
void WorksheetXml::ReadGeometry() {
    columns_.clear();
    rows_.clear();
    XmlScan scan(text_);
    XmlTag root;
    scan.Root(root);

    double baseWidth = 8;
    XmlTag format;
    if (scan.FindChild(root, "sheetFormatPr", format)) {
        const std::string_view tag = TagText(text_, format);
        std::string value;
        double number = 0;
        if (XmlTagAttribute(tag, "baseColWidth", value) && ParseNumber(value, number) &&
            number >= 0 && number <= 255) {
            baseWidth = number;
        }
        if (XmlTagAttribute(tag, "defaultRowHeight", value) && ParseNumber(value, number) &&
            number >= 0 && number <= 409.5) {
            defaultRowPoints_ = number;
        }
        // Placed after defaultRowHeight so that it wins: rows without an entry of their own then
        // have height 0.
        if (XmlTagAttribute(tag, "zeroHeight", value) && IsTrue(value)) {
            defaultRowPoints_ = 0;
        }
        if (XmlTagAttribute(tag, "defaultColWidth", value) && ParseNumber(value, number) &&
            number >= 0 && number <= 255) {
            defaultColumnPoints_ = ColumnWidthToPoints(number);
        } else {
            // The base width counts digits only; padding and grid line add five pixels, and
            // the result is rounded up to a multiple of eight pixels.
            const double pixels = std::ceil((baseWidth * kMaxDigitWidth + 5) / 8) * 8;
            // With the base width 8, (56 + 5) / 8 is rounded up to 8, so 64 pixels and 48 points,
            // the same as for a sheet without <sheetFormatPr>.
            defaultColumnPoints_ = pixels * 0.75;
        }
    } else {
        defaultColumnPoints_ = 64 * 0.75;
    }

    XmlTag cols;
    if (scan.FindChild(root, "cols", cols)) {
        size_t position = cols.end;
        XmlTag col;
        while (scan.NextChild(cols, position, col)) {
            if (XmlLocalName(col.name) != "col") {
                continue;
            }
            const std::string_view tag = TagText(text_, col);
            std::string value;
            ColumnSpan span;
            if (!XmlTagAttribute(tag, "min", value) || !ParseInt(value, span.first) ||
                !XmlTagAttribute(tag, "max", value) || !ParseInt(value, span.last) ||
                span.first < 1 || span.last < span.first || span.last > kMaxColumns) {
                continue;
            }
            span.first -= 1;
            span.last -= 1;
            double width = 0;
            span.points = XmlTagAttribute(tag, "width", value) && ParseNumber(value, width) &&
                                  width >= 0 && width <= 255
                              ? ColumnWidthToPoints(width)
                              : defaultColumnPoints_;
            if (XmlTagAttribute(tag, "hidden", value) && IsTrue(value)) {
                span.points = 0;
            }
            columns_.push_back(span);
        }
    }

    XmlTag sheetData;
    scan.FindChild(root, "sheetData", sheetData);
    size_t position = sheetData.end;
    XmlTag row;
    int last = -1;
    while (scan.NextChild(sheetData, position, row)) {
        if (XmlLocalName(row.name) != "row") {
            continue;
        }
        const std::string_view tag = TagText(text_, row);
        std::string value;
        int number = 0;
        // A row without a usable number follows the one before it: after r="5" (index 4) it gets
        // index 5, and as the first row it gets 0.
        const int index = XmlTagAttribute(tag, "r", value) && ParseInt(value, number) &&
                                  number >= 1 && number <= kMaxRows
                              ? number - 1
                              : last + 1;
        last = index;
        double height = 0;
        if (XmlTagAttribute(tag, "hidden", value) && IsTrue(value)) {
            rows_[index] = 0;
        } else if (XmlTagAttribute(tag, "ht", value) && ParseNumber(value, height) && height >= 0 &&
                   height <= 409.5) {
            rows_[index] = height;
        }
    }
}

double WorksheetXml::ColumnWidth(int column) const {
    // A later <col> wins over an earlier one that covers the same column.
    for (auto span = columns_.rbegin(); span != columns_.rend(); ++span) {
        if (column >= span->first && column <= span->last) {
            return span->points;
        }
    }
    return defaultColumnPoints_;
}

double WorksheetXml::RowHeight(int row) const {
    const auto found = rows_.find(row);
    return found != rows_.end() ? found->second : defaultRowPoints_;
}

double WorksheetXml::ColumnsWidth(int first, int last) const {
    double sum = 0;
    for (int column = std::max(first, 0); column <= last && column < kMaxColumns; ++column) {
        sum += ColumnWidth(column);
    }
    return sum;
}

double WorksheetXml::RowsHeight(int first, int last) const {
    double sum = 0;
    for (int row = std::max(first, 0); row <= last && row < kMaxRows; ++row) {
        sum += RowHeight(row);
    }
    return sum;
}

// Column 0 asks for the range 0 to -1, which is empty, so its left edge is 0.
double WorksheetXml::ColumnLeft(int column) const {
    return ColumnsWidth(0, column - 1);
}

double WorksheetXml::RowTop(int row) const {
    return RowsHeight(0, row - 1);
}

std::string WorksheetXml::Element(std::string_view localName) const {
    return prefix_ + std::string(localName);
}

// Looks for the row and then the cell in file order, relying on both standing in ascending order,
// and inserts whichever is not there. An existing cell is replaced whole, so a formula in it is
// lost and only its style is carried over.
bool WorksheetXml::SetCellText(int row, int column, std::string_view utf8) {
    if (row < 0 || row >= kMaxRows || column < 0 || column >= kMaxColumns || text_.empty()) {
        return false;
    }
    const std::string reference = ColumnLetters(column) + std::to_string(row + 1);
    // The text lies in the cell itself as an inline string, so the workbook's shared string table
    // need not change. xml:space keeps leading and trailing spaces.
    auto cellText = [&](const std::string& style) {
        std::string cell = "<" + Element("c") + " r=\"" + reference + "\"";
        if (!style.empty()) {
            cell += " s=\"" + XmlEscape(style) + "\"";
        }
        if (utf8.empty()) {
            return cell + "/>";
        }
        cell += " t=\"inlineStr\"><" + Element("is") + "><" + Element("t") +
                " xml:space=\"preserve\">" + EscapeCellText(utf8) + "</" + Element("t") + "></" +
                Element("is") + "></" + Element("c") + ">";
        return cell;
    };

    XmlScan scan(text_);
    XmlTag root;
    XmlTag sheetData;
    if (!scan.Root(root) || !scan.FindChild(root, "sheetData", sheetData)) {
        return false;
    }
    const std::string rowName = Element("row");
    auto newRow = [&]() {
        return "<" + rowName + " r=\"" + std::to_string(row + 1) + "\">" + cellText({}) + "</" +
               rowName + ">";
    };
    if (sheetData.kind == XmlTag::Kind::Empty) {
        const std::string name(sheetData.name);
        text_.replace(sheetData.begin, sheetData.end - sheetData.begin,
                      "<" + name + ">" + newRow() + "</" + name + ">");
        return true;
    }

    size_t position = sheetData.end;
    XmlTag rowTag;
    int lastRow = -1;
    while (scan.NextChild(sheetData, position, rowTag)) {
        if (XmlLocalName(rowTag.name) != "row") {
            continue;
        }
        std::string value;
        int number = 0;
        const int index = XmlTagAttribute(TagText(text_, rowTag), "r", value) &&
                                  ParseInt(value, number) && number >= 1
                              ? number - 1
                              : lastRow + 1;
        lastRow = index;
        // The first row beyond the wanted one marks the place: with rows 1 and 5 in the file, row
        // 3 goes in before row 5.
        if (index > row) {
            text_.insert(rowTag.begin, newRow());
            return true;
        }
        if (index < row) {
            continue;
        }

        // The row: its span hint would no longer cover a new cell, and it is only a hint.
        std::string start(TagText(text_, rowTag));
        size_t spanBegin = 0;
        size_t spanEnd = 0;
        if (XmlTagAttributeSpan(start, "spans", spanBegin, spanEnd)) {
            start.erase(spanBegin, spanEnd - spanBegin);
        }
        if (rowTag.kind == XmlTag::Kind::Empty) {
            start.erase(start.size() - 2);
            text_.replace(rowTag.begin, rowTag.end - rowTag.begin,
                          start + ">" + cellText({}) + "</" + std::string(rowTag.name) + ">");
            return true;
        }
        const size_t rowEnd = scan.ElementEnd(rowTag);
        size_t cellPosition = rowTag.end;
        XmlTag cellTag;
        int lastColumn = -1;
        // If no cell at or right of the column turns up, the new one goes before the row's end
        // tag. Equal begin and end mean a plain insertion.
        size_t editBegin = EndTagBegin(text_, rowTag, rowEnd);
        size_t editEnd = editBegin;
        std::string style;
        while (scan.NextChild(rowTag, cellPosition, cellTag)) {
            if (XmlLocalName(cellTag.name) != "c") {
                continue;
            }
            const std::string_view tag = TagText(text_, cellTag);
            int cellRow = 0;
            int cellColumn = 0;
            const int current =
                XmlTagAttribute(tag, "r", value) && ParseCellReference(value, cellRow, cellColumn)
                    ? cellColumn
                    : lastColumn + 1;
            lastColumn = current;
            if (current > column) {
                editBegin = editEnd = cellTag.begin;
                break;
            }
            if (current == column) {
                // NextChild has moved cellPosition past the whole cell, so the range covers its
                // content and end tag as well.
                editBegin = cellTag.begin;
                editEnd = cellPosition;
                if (!XmlTagAttribute(tag, "s", style)) {
                    style.clear();
                }
                break;
            }
        }
        // The cell is written before the row's start tag because it lies behind it: removing the
        // spans first would shorten the text ahead and leave editBegin and editEnd pointing too
        // far along.
        text_.replace(editBegin, editEnd - editBegin, cellText(style));
        text_.replace(rowTag.begin, rowTag.end - rowTag.begin, start);
        return true;
    }
    // No row at or below the wanted one exists, so the new row goes last.
    text_.insert(EndTagBegin(text_, sheetData, scan.ElementEnd(sheetData)), newRow());
    return true;
}

std::string WorksheetXml::DrawingRelationship() const {
    XmlScan scan(text_);
    XmlTag root;
    XmlTag drawing;
    std::string id;
    if (!text_.empty() && scan.Root(root) && scan.FindChild(root, "drawing", drawing) &&
        XmlTagAttribute(TagText(text_, drawing), "id", id, true)) {
        return id;
    }
    return {};
}

// Does not look for a <drawing> already there: call it only when DrawingRelationship returns
// empty, since a worksheet takes one at most.
bool WorksheetXml::AddDrawing(std::string_view relationshipId) {
    XmlScan scan(text_);
    XmlTag root;
    if (text_.empty() || !scan.Root(root)) {
        return false;
    }
    // The end of the worksheet is the place unless a child that must follow the drawing is found:
    // a sheet with <pageMargins> and <tableParts> gets the drawing between the two.
    size_t insertAt = EndTagBegin(text_, root, scan.ElementEnd(root));
    size_t position = root.end;
    XmlTag child;
    bool placed = false;
    while (!placed && scan.NextChild(root, position, child)) {
        for (std::string_view later : kAfterDrawing) {
            if (XmlLocalName(child.name) == later) {
                insertAt = child.begin;
                placed = true;
                break;
            }
        }
    }
    // The relationship prefix is declared on the element itself, so it holds whatever the
    // root element binds.
    text_.insert(insertAt, "<" + Element("drawing") + " xmlns:r=\"" + kRelationshipsNamespace +
                               "\" r:id=\"" + XmlEscape(relationshipId) + "\"/>");
    return true;
}

// The reverse of the letters in ParseCellReference. There is no digit for zero, hence the n - 1 in
// both steps: column 42 starts with n = 43, where 42 % 26 = 16 gives Q and 42 / 26 = 1 then gives
// A, so "AQ".
std::string ColumnLetters(int column) {
    if (column < 0) {
        return {};
    }
    std::string letters;
    int n = column + 1;
    while (n > 0) {
        const int digit = (n - 1) % 26;
        letters.insert(letters.begin(), char('A' + digit));
        n = (n - 1) / 26;
    }
    return letters;
}
