#pragma once

#include <memory>
#include <string>
#include <string_view>

// The accident report workbook: an Office Open XML package (a zip of XML parts) copied from
// the template beside the executable. The report writes a few cells of the active sheet as
// text and places one picture in a cell area, then saves the package in place. Nothing here
// needs a spreadsheet program; opening the result for the user is the caller's business.
//
// Every operation ends in a plain result; LastError() then holds one sentence for the user.
class ExcelReport {
public:
    ExcelReport();
    ~ExcelReport();
    ExcelReport(const ExcelReport&) = delete;
    ExcelReport& operator=(const ExcelReport&) = delete;

    // Reads the package at `path` and finds its active sheet. False when it is no readable
    // workbook (missing, not a zip, no sheet, broken XML).
    bool OpenWorkbook(const std::string& path);
    // Writes `text` as the text value of the cell; row and column 0-based (0, 0 is A1).
    void SetCell(int row, int column, std::u16string_view text);
    // Places the JPEG picture at `jpegPath` inside the area C35:AH54 with a margin of one
    // point: the height is fitted when the area is wider than `ratio` times its height,
    // otherwise the width. Sizes come from the sheet's column widths and row heights.
    bool InsertPicture(const std::string& jpegPath, double ratio);
    // Writes the package back to the path it was opened from (temporary file, then rename).
    bool Save();

    const std::string& LastError() const;

    // True after a successful report: the caller leaves the workbook open for the user.
    bool keepOpen = false;

private:
    struct Package;
    std::unique_ptr<Package> package_;
    std::string lastError_;
};
