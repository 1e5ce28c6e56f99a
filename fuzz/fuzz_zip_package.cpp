#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "reports/excel_report.h"
#include "reports/worksheet_xml.h"
#include "reports/zip_archive.h"

// The first byte picks what the rest is: even, a whole package as the report opens it from
// the disk; odd, the XML of the active sheet of an otherwise sound package. Either way the
// report then writes its cells, places a picture and saves, as the report command does.
namespace {

const std::string& Folder() {
    static const std::string folder = [] {
        // Memory-backed where there is such a folder: every save syncs its file.
        char shm[] = "/dev/shm/fuzz_zip_package_XXXXXX";
        char tmp[] = "/tmp/fuzz_zip_package_XXXXXX";
        const char* made = ::mkdtemp(shm);
        if (made == nullptr) {
            made = ::mkdtemp(tmp);
        }
        if (made == nullptr) {
            std::abort();
        }
        const std::string path = made;
        static std::string removeAtExit;
        removeAtExit = path;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(removeAtExit, ignored);
        });
        // A picture the size of a snapshot, as far as its frame header says.
        static const unsigned char jpeg[] = {0xff, 0xd8, 0xff, 0xc0, 0x00, 0x11, 0x08, 0x01,
                                             0xd0, 0x02, 0x80, 0x03, 0x01, 0x22, 0x00, 0x02,
                                             0x11, 0x01, 0x03, 0x11, 0x01, 0xff, 0xd9};
        std::ofstream(path + "/p.jpg", std::ios::binary)
            << std::string(reinterpret_cast<const char*>(jpeg), sizeof jpeg);
        return path;
    }();
    return folder;
}

std::string PackageAround(const std::string& sheet) {
    ZipArchive zip;
    zip.Put("[Content_Types].xml",
            "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>");
    zip.Put("_rels/.rels",
            "<Relationships><Relationship Id=\"rId1\" Type=\"x/officeDocument\" "
            "Target=\"xl/workbook.xml\"/></Relationships>");
    zip.Put("xl/workbook.xml",
            "<workbook xmlns:r=\"r\"><sheets><sheet name=\"S\" sheetId=\"1\" "
            "r:id=\"rId1\"/></sheets></workbook>");
    zip.Put("xl/_rels/workbook.xml.rels",
            "<Relationships><Relationship Id=\"rId1\" Type=\"x/worksheet\" "
            "Target=\"worksheets/sheet1.xml\"/></Relationships>");
    zip.Put("xl/worksheets/sheet1.xml", sheet);
    std::string bytes;
    std::string reason;
    zip.Write(bytes, reason);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string package = input;
    if ((data[0] & 1) != 0) {
        WorksheetXml sheet;
        if (sheet.Load(input)) {
            // Geometry of a hostile sheet stays finite and non-negative.
            const double width = sheet.ColumnsWidth(2, 33);
            const double height = sheet.RowsHeight(34, 53);
            if (!(width >= 0) || !(height >= 0)) {
                __builtin_trap();
            }
        }
        package = PackageAround(input);
    } else {
        ZipArchive zip;
        std::string reason;
        if (zip.Read(input, reason)) {
            // What was read writes and reads back to the same entries.
            std::string written;
            ZipArchive again;
            if (!zip.Write(written, reason) || !again.Read(written, reason) ||
                again.Entries().size() != zip.Entries().size()) {
                __builtin_trap();
            }
            for (size_t i = 0; i < zip.Entries().size(); ++i) {
                if (again.Entries()[i].name != zip.Entries()[i].name ||
                    again.Entries()[i].data != zip.Entries()[i].data) {
                    __builtin_trap();
                }
            }
        } else if (reason.empty()) {
            __builtin_trap();
        }
    }

    const std::string path = Folder() + "/report.xls";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << package;
    ExcelReport report;
    if (report.OpenWorkbook(path)) {
        report.SetCell(1, 42, u"2026");
        report.SetCell(11, 7, u"2026-12-20 <&>");
        report.SetCell(13, 7, u"강남구 \"x\"");
        report.InsertPicture(Folder() + "/p.jpg", 1.38);
        if (report.Save()) {
            // The saved package opens again.
            ExcelReport reopened;
            if (!reopened.OpenWorkbook(path)) {
                __builtin_trap();
            }
        }
    } else if (report.LastError().empty()) {
        __builtin_trap();
    }
    return 0;
}
