#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

// The XML of one worksheet, edited in place: a cell's value, the drawing reference. Every
// part of the text that an edit does not touch stays byte for byte as it was, so namespaces,
// extensions and elements this code does not know survive. Also answers where cells lie, in
// points, from the sheet's column widths and row heights.
class WorksheetXml {
public:
    static constexpr int kMaxRows = 1048576;
    static constexpr int kMaxColumns = 16384;
    // The widest digit of the default font (11 pt Calibri) in pixels at 96 dpi; column widths
    // are counted in these.
    static constexpr int kMaxDigitWidth = 7;

    // Takes the part's text; false when it is no well-formed worksheet with its cell table.
    bool Load(std::string text);
    const std::string& Text() const { return text_; }

    // Writes `utf8` as the text value of the cell (0-based row and column), keeping the cell's
    // style; an empty text leaves the styled cell without value. False outside the sheet.
    bool SetCellText(int row, int column, std::string_view utf8);

    // Left edge of the column and top edge of the row, and widths/heights of ranges of them
    // (both ends included), in points from the sheet's top left corner.
    double ColumnLeft(int column) const;
    double ColumnsWidth(int first, int last) const;
    double RowTop(int row) const;
    double RowsHeight(int first, int last) const;
    double ColumnWidth(int column) const;
    double RowHeight(int row) const;

    // A column width in characters as the file states it, in points.
    static double ColumnWidthToPoints(double characters);

    // The relationship id of the sheet's drawing, or empty when it has none.
    std::string DrawingRelationship() const;
    // Adds the reference to the drawing part of that relationship id, at its place in the
    // order the worksheet's children must keep.
    bool AddDrawing(std::string_view relationshipId);

private:
    void ReadGeometry();
    std::string Element(std::string_view localName) const;

    struct ColumnSpan {
        int first = 0;
        int last = 0;
        double points = 0;
    };

    std::string text_;
    std::string prefix_;  // of the worksheet's elements, "x:" or empty
    double defaultColumnPoints_ = 0;
    double defaultRowPoints_ = 15;
    std::vector<ColumnSpan> columns_;
    std::map<int, double> rows_;
};

// "H12" -> row 11, column 7; false when it is no cell reference.
bool ParseCellReference(std::string_view reference, int& row, int& column);

// Spreadsheet column letters of the 0-based column: 0 A, 25 Z, 26 AA, 33 AH, 42 AQ.
std::string ColumnLetters(int column);
