/*
 * Fills in an Excel workbook: opens it as a ZIP package of XML parts, writes texts into cells of
 * its active sheet, places a JPEG picture in a fixed area and saves the result over the same file.
 * OpenWorkbook must succeed first, since the other methods work on the Package it leaves in
 * package_. Cell texts and pictures change only that package in memory, and the file stays
 * untouched until Save. Failures end up as a sentence in lastError_, which is cleared when a
 * workbook is opened and not by a later success.
 */
#include "reports/excel_report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "foundation/stale_temporaries.h"
#include "foundation/text_codec.h"
#include "reports/jpeg_size.h"
#include "reports/package_parts.h"
#include "reports/worksheet_xml.h"
#include "reports/xml_scan.h"
#include "reports/zip_archive.h"

namespace {

constexpr const char* kDrawingType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing";
constexpr const char* kImageType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";
constexpr const char* kDrawingContentType =
    "application/vnd.openxmlformats-officedocument.drawing+xml";
constexpr const char* kDrawingNamespace =
    "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing";
constexpr const char* kDrawingMainNamespace =
    "http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr const char* kRelationshipsNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// The picture area, C35:AH54, as 0-based rows and columns.
constexpr int kAreaFirstColumn = 2;
// Both ends are included: 32 columns, and 20 rows below.
constexpr int kAreaLastColumn = 33;
constexpr int kAreaFirstRow = 34;
constexpr int kAreaLastRow = 53;
// Left free on each side of the area, so it is taken off twice from the width and the height.
constexpr double kMarginPoints = 1;
// Drawings measure in EMU, 914400 to the inch; with 72 points to the inch that makes 12700 a
// point.
constexpr double kEmuPerPoint = 12700;

// A template is a few kilobytes and a snapshot well under a few megabytes.
constexpr std::uintmax_t kMaxFileSize = std::uintmax_t(64) << 20;

// The tag holds offsets, so `text` must be the same text it was scanned from.
std::string_view TagText(std::string_view text, const XmlTag& tag) {
    return text.substr(tag.begin, tag.end - tag.begin);
}

// A decimal attribute value; -1 when it is none or out of range.
int SmallNumber(const std::string& text) {
    int value = -1;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be digits: "12a", " 5" and an empty text all give -1. The largest value
    // accepted is 999999.
    return result.ec == std::errc() && result.ptr == text.data() + text.size() && value >= 0 &&
                   value < 1000000
               ? value
               : -1;
}

enum class ReadResult { Ok, Missing, TooLarge, Unreadable };

ReadResult ReadWholeFile(const std::string& path, std::string& bytes) {
    std::error_code error;
    // Also false for a folder or when the path cannot be examined, so those count as missing.
    if (!std::filesystem::is_regular_file(path, error)) {
        return ReadResult::Missing;
    }
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) {
        return ReadResult::Unreadable;
    }
    // Checked before the buffer is sized, so a huge file costs no memory.
    if (size > kMaxFileSize) {
        return ReadResult::TooLarge;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return ReadResult::Unreadable;
    }
    bytes.resize(size_t(size));
    in.read(bytes.data(), std::streamsize(bytes.size()));
    // A file that shrank since its size was taken gives fewer bytes and is rejected rather than
    // padded with zeros.
    if (in.gcount() != std::streamsize(bytes.size())) {
        return ReadResult::Unreadable;
    }
    return ReadResult::Ok;
}

// The sheet the workbook shows first: the workbook view's active tab among the sheets, the
// first sheet when there is no view or its tab is out of range.
bool FindActiveSheet(const ZipArchive& zip, std::string& sheetPart, std::string& why) {
    // Follows the package's own references instead of assuming part names: root relationships to
    // workbook, active tab to sheet id, workbook relationships to sheet part. On failure `why`
    // gets a clause that completes the sentence in OpenWorkbook.
    const ZipArchive::Entry* rootRels = zip.Find("_rels/.rels");
    std::string target;
    if (rootRels == nullptr || !FindRelationshipByType(rootRels->data, "/officeDocument", target)) {
        why = "it holds no workbook";
        return false;
    }
    const std::string workbookPart = ResolvePartTarget("", target);
    const ZipArchive::Entry* workbook = zip.Find(workbookPart);
    if (workbook == nullptr) {
        why = "it holds no workbook";
        return false;
    }
    const std::string& xml = workbook->data;
    XmlScan scan(xml);
    XmlTag root;
    if (!scan.CheckDocument(root) || XmlLocalName(root.name) != "workbook") {
        why = "its workbook part is damaged";
        return false;
    }
    int activeTab = 0;
    XmlTag views;
    XmlTag view;
    std::string value;
    if (scan.FindChild(root, "bookViews", views) && scan.FindChild(views, "workbookView", view) &&
        XmlTagAttribute(TagText(xml, view), "activeTab", value)) {
        // Counted from 0. An unreadable number becomes -1 here and is caught by the range check
        // further down.
        activeTab = SmallNumber(value);
    }
    XmlTag sheets;
    if (!scan.FindChild(root, "sheets", sheets)) {
        why = "its workbook has no sheets";
        return false;
    }
    std::vector<std::string> ids;
    // Begins behind the start tag of the list; NextChild moves the position on from sheet to
    // sheet.
    size_t position = sheets.end;
    XmlTag sheet;
    while (scan.NextChild(sheets, position, sheet)) {
        if (XmlLocalName(sheet.name) == "sheet" &&
            XmlTagAttribute(TagText(xml, sheet), "id", value, true)) {
            ids.push_back(value);
        }
    }
    if (ids.empty()) {
        why = "its workbook has no sheets";
        return false;
    }
    // With three sheets, a tab of 3 or more falls back to the first one.
    if (activeTab < 0 || size_t(activeTab) >= ids.size()) {
        activeTab = 0;
    }
    const ZipArchive::Entry* workbookRels = zip.Find(RelationshipsPartOf(workbookPart));
    if (workbookRels == nullptr ||
        !FindRelationshipById(workbookRels->data, ids[size_t(activeTab)], target)) {
        why = "its active sheet is missing";
        return false;
    }
    sheetPart = ResolvePartTarget(workbookPart, target);
    // OpenWorkbook relies on this check when it uses the found part without testing it again.
    if (sheetPart.empty() || zip.Find(sheetPart) == nullptr) {
        why = "its active sheet is missing";
        return false;
    }
    return true;
}

// The first free "<folder><stem>N<suffix>" part name.
std::string FreePartName(const ZipArchive& zip, const std::string& stem,
                         const std::string& suffix) {
    // With image1 and image2 taken the result is image3. The name is not reserved: until a part is
    // put there, another call returns the same one.
    for (int n = 1;; ++n) {
        std::string name = stem + std::to_string(n) + suffix;
        if (zip.Find(name) == nullptr) {
            return name;
        }
    }
}

// The highest drawing object id in a drawing part, so a new picture gets a fresh one.
int HighestObjectId(std::string_view drawing) {
    XmlScan scan(drawing);
    size_t position = 0;
    XmlTag tag;
    bool malformed = false;
    // Starting from 1 makes 2 the first id given out in an empty drawing. An unreadable id counts
    // as -1 and changes nothing.
    int highest = 1;
    std::string value;
    while (scan.Next(position, tag, malformed)) {
        if (tag.kind != XmlTag::Kind::End && XmlLocalName(tag.name) == "cNvPr" &&
            XmlTagAttribute(TagText(drawing, tag), "id", value)) {
            highest = std::max(highest, SmallNumber(value));
        }
    }
    return highest;
}

// The target of a relationship from `fromPart` to `toPart`, relative to the source's folder.
std::string RelativeTarget(const std::string& fromPart, const std::string& toPart) {
    auto folders = [](const std::string& part) {
        std::vector<std::string> steps;
        size_t start = 0;
        for (size_t slash = part.find('/'); slash != std::string::npos;
             slash = part.find('/', start)) {
            steps.push_back(part.substr(start, slash - start));
            start = slash + 1;
        }
        steps.push_back(part.substr(start));
        return steps;
    };
    const std::vector<std::string> from = folders(fromPart);
    const std::vector<std::string> to = folders(toPart);
    size_t common = 0;
    // The "+ 1" keeps the file names out of the comparison, so only folders can be shared.
    while (common + 1 < from.size() && common + 1 < to.size() && from[common] == to[common]) {
        ++common;
    }
    std::string target;
    for (size_t i = common; i + 1 < from.size(); ++i) {
        target += "../";
    }
    for (size_t i = common; i < to.size(); ++i) {
        target += to[i];
        if (i + 1 < to.size()) {
            target += '/';
        }
    }
    return target;
}

// The system's text for an error number, to end a sentence: "permission denied".
std::string SystemReason(int error) {
    std::string text = std::strerror(error);
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') {
        text[0] = char(text[0] - 'A' + 'a');
    }
    return text;
}

// Writes a temporary file beside the target and renames it over the target, so a reader finds
// either the old workbook or the complete new one. It has to be in the same folder, because a
// rename replaces a file in one step only within a file system.
bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string& why) {
    // A workbook the user made read-only stays as it is, although the folder would allow
    // replacing it.
    if (::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), W_OK) != 0) {
        why = SystemReason(errno);
        return false;
    }
    const std::filesystem::path target(path);
    const std::filesystem::path folderPath =
        target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
    // What a killed save left beside the workbook.
    const std::string hidden = "." + target.filename().string();
    RemoveStaleTemporaries(folderPath.string(), hidden);
    std::string pattern = (folderPath / (TemporaryPrefix(hidden) + "XXXXXX")).string();
    // Replaces the X's in `pattern` with the name it chose; the clean-up and the rename below
    // depend on that.
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        why = SystemReason(errno);
        return false;
    }
    // The saved workbook keeps the permissions the copied template had.
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0) {
        ::fchmod(fd, existing.st_mode & 07777);
    } else {
        // The mask can only be read by setting it, so it is put back at once. A new file then gets
        // the usual permissions instead of the owner-only ones of mkstemp: a mask of 022 gives
        // 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
    size_t written = 0;
    // One write may take only part of the bytes, so the loop goes on from where it stopped, and an
    // interrupted call is simply repeated.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A write of 0 bytes sets no errno, so a full disk is reported for it. The reason is
            // fetched before close and unlink, which may change errno.
            why = SystemReason(n < 0 ? errno : ENOSPC);
            ::close(fd);
            ::unlink(pattern.c_str());
            return false;
        }
        written += size_t(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        why = SystemReason(errno);
        ::unlink(pattern.c_str());
        return false;
    }
    // Comes after the data was synced: otherwise a power cut could leave the workbook's name on a
    // file whose contents never reached the disk.
    if (::rename(pattern.c_str(), path.c_str()) != 0) {
        why = SystemReason(errno);
        ::unlink(pattern.c_str());
        return false;
    }
    // Syncing the folder makes the rename itself last. A failure here is ignored, since the new
    // workbook is already in place.
    const int dirFd = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

}  // namespace

// An open workbook. `zip` holds the parts as they will be written, except the active sheet: its
// edits collect in `sheet`, and its part in `zip` is out of date until Save puts the new text
// there.
struct ExcelReport::Package {
    std::string path;
    ZipArchive zip;
    std::string sheetPart;
    WorksheetXml sheet;
};

ExcelReport::ExcelReport() = default;
// Defined here, where Package is a complete type, as destroying the package requires.
ExcelReport::~ExcelReport() = default;

const std::string& ExcelReport::LastError() const {
    return lastError_;
}

bool ExcelReport::OpenWorkbook(const std::string& path) {
    // The previous workbook is dropped first, with any unsaved changes, so after a failure none is
    // open.
    package_.reset();
    lastError_.clear();
    const std::string subject = "The report workbook \"" + path + "\"";
    std::string bytes;
    switch (ReadWholeFile(path, bytes)) {
        case ReadResult::Ok:
            break;
        case ReadResult::Missing:
            lastError_ = subject + " does not exist.";
            return false;
        case ReadResult::TooLarge:
            lastError_ = subject + " is too large for a report workbook.";
            return false;
        case ReadResult::Unreadable:
            lastError_ = subject + " cannot be read.";
            return false;
    }
    auto package = std::make_unique<Package>();
    package->path = path;
    std::string why;
    if (!package->zip.Read(bytes, why) || !FindActiveSheet(package->zip, package->sheetPart, why)) {
        lastError_ = subject + " cannot be used: " + why + ".";
        return false;
    }
    const ZipArchive::Entry* types = package->zip.Find("[Content_Types].xml");
    XmlTag root;
    // InsertPicture later uses this part without looking whether it exists.
    if (types == nullptr || !XmlScan(types->data).CheckDocument(root)) {
        lastError_ = subject + " cannot be used: its content types are missing or damaged.";
        return false;
    }
    if (!package->sheet.Load(package->zip.Find(package->sheetPart)->data)) {
        lastError_ = subject + " cannot be used: its active sheet is damaged.";
        return false;
    }
    // Handed over only when every check has passed, so the other methods never meet a half-loaded
    // package.
    package_ = std::move(package);
    return true;
}

// Row and column count from 0, so row 34 and column 2 mean C35. Nothing is returned: a failure
// shows only in the error text, and the sheet is the only thing changed.
void ExcelReport::SetCell(int row, int column, std::u16string_view text) {
    if (!package_) {
        lastError_ = "No report workbook is open.";
        return;
    }
    if (!package_->sheet.SetCellText(row, column, Utf16ToUtf8(text))) {
        lastError_ = "The cell " + ColumnLetters(column) + std::to_string(row + 1) +
                     " lies outside the report sheet.";
    }
}

// Works on copies of the parts it has to change and stores them together at the end, so a failure
// at any step leaves the package as it was. Each successful call adds another picture at the same
// place; earlier ones stay.
bool ExcelReport::InsertPicture(const std::string& jpegPath, double ratio) {
    if (!package_) {
        lastError_ = "No report workbook is open.";
        return false;
    }
    std::string picture;
    int pictureWidth = 0;
    int pictureHeight = 0;
    if (ReadWholeFile(jpegPath, picture) != ReadResult::Ok ||
        !ReadJpegSize(picture, pictureWidth, pictureHeight)) {
        lastError_ = "The picture \"" + jpegPath + "\" is no readable JPEG file.";
        return false;
    }
    const WorksheetXml& sheet = package_->sheet;
    const double w = sheet.ColumnsWidth(kAreaFirstColumn, kAreaLastColumn) - 2 * kMarginPoints;
    const double h = sheet.RowsHeight(kAreaFirstRow, kAreaLastRow) - 2 * kMarginPoints;
    // Written as negated comparisons so that a NaN is refused as well.
    if (!(w > 0) || !(h > 0) || !(ratio > 0)) {
        lastError_ = "The picture area of the report sheet has no room.";
        return false;
    }
    // The side that `ratio` says is the tight one is fitted; the other follows the picture's
    // own proportions. A picture shaped unlike `ratio` would then spill over the other side,
    // so that side is fitted instead.
    const double aspect = double(pictureWidth) / double(pictureHeight);
    double width = 0;
    double height = 0;
    // Take an area of 600 by 300 points and a ratio of 1.78: 600 / 300 is 2, so the height is the
    // tight side and becomes 300. A picture of 1600 by 900 is then 533.3 wide.
    if (w / h > ratio) {
        height = h;
        width = h * aspect;
    } else {
        width = w;
        height = w / aspect;
    }
    // In the same area a picture three times as wide as high would come out 900 wide; it is cut to
    // 600, with a height of 200. At most one of these two corrections applies, as the side set
    // second then fits.
    if (width > w) {
        width = w;
        height = w / aspect;
    }
    if (height > h) {
        height = h;
        width = h * aspect;
    }

    ZipArchive& zip = package_->zip;
    const std::string& sheetPart = package_->sheetPart;
    const std::string sheetRelsPart = RelationshipsPartOf(sheetPart);
    // A sheet without relationships has no such part and starts from an empty text.
    std::string sheetRels = zip.Find(sheetRelsPart) ? zip.Find(sheetRelsPart)->data : std::string();
    std::string types = zip.Find("[Content_Types].xml")->data;

    // The sheet's own drawing receives the picture; a sheet without one gets a new part.
    std::string drawingPart;
    std::string drawing;
    std::string drawingTarget;
    const std::string existingId = sheet.DrawingRelationship();
    if (!existingId.empty()) {
        // A sheet has one drawing at most: a reference that leads nowhere is damage, not room
        // for a second one.
        if (!FindRelationshipById(sheetRels, existingId, drawingTarget)) {
            lastError_ = "The drawing of the report sheet is damaged.";
            return false;
        }
        drawingPart = ResolvePartTarget(sheetPart, drawingTarget);
        const ZipArchive::Entry* entry = drawingPart.empty() ? nullptr : zip.Find(drawingPart);
        XmlTag root;
        // The root must have a separate end tag, because the picture is inserted in front of it; a
        // self-closed root has none.
        if (entry == nullptr || !XmlScan(entry->data).CheckDocument(root) ||
            root.kind != XmlTag::Kind::Start) {
            lastError_ = "The drawing of the report sheet is damaged.";
            return false;
        }
        drawing = entry->data;
    }
    // An existing drawing has passed the document check and cannot be empty, so an empty text
    // means that there was none.
    const bool newDrawing = drawing.empty();
    if (newDrawing) {
        drawingPart = FreePartName(zip, "xl/drawings/drawing", ".xml");
        // Start and end tag are written separately, as the insertion below needs them.
        drawing = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n") +
                  "<xdr:wsDr xmlns:xdr=\"" + kDrawingNamespace + "\" xmlns:a=\"" +
                  kDrawingMainNamespace + "\"></xdr:wsDr>";
    }
    // The extension must match the "jpeg" content type registered below.
    const std::string mediaPart = FreePartName(zip, "xl/media/image", ".jpeg");
    const std::string drawingRelsPart = RelationshipsPartOf(drawingPart);
    std::string drawingRels =
        zip.Find(drawingRelsPart) ? zip.Find(drawingRelsPart)->data : std::string();
    // Adds the entry to the text in `drawingRels` and returns its id, or an empty id when that
    // fails.
    const std::string imageId =
        AddRelationship(drawingRels, kImageType, RelativeTarget(drawingPart, mediaPart));
    if (imageId.empty()) {
        lastError_ = "The drawing of the report sheet is damaged.";
        return false;
    }

    // Anchored to the area's top left cell, one point in: the picture moves with the cell
    // and keeps its size.
    auto emu = [](double points) { return std::to_string(std::llround(points * kEmuPerPoint)); };
    const std::string offset = emu(kMarginPoints);
    // Ids must differ within a drawing. In a new one the picture gets id 2 and the name "Picture
    // 1".
    const int objectId = HighestObjectId(drawing) + 1;
    // The anchor declares its own namespaces, since an existing drawing may bind these prefixes
    // differently or not at all. Its size appears twice, in xdr:ext and in a:ext, and both must
    // agree.
    const std::string anchor =
        std::string("<xdr:oneCellAnchor xmlns:xdr=\"") + kDrawingNamespace + "\" xmlns:a=\"" +
        kDrawingMainNamespace + "\" xmlns:r=\"" + kRelationshipsNamespace + "\">" +
        "<xdr:from><xdr:col>" + std::to_string(kAreaFirstColumn) + "</xdr:col><xdr:colOff>" +
        offset + "</xdr:colOff><xdr:row>" + std::to_string(kAreaFirstRow) +
        "</xdr:row><xdr:rowOff>" + offset + "</xdr:rowOff></xdr:from>" + "<xdr:ext cx=\"" +
        emu(width) + "\" cy=\"" + emu(height) + "\"/>" + "<xdr:pic><xdr:nvPicPr><xdr:cNvPr id=\"" +
        std::to_string(objectId) + "\" name=\"Picture " + std::to_string(objectId - 1) +
        "\" descr=\"Picture of the moment\"/>" +
        "<xdr:cNvPicPr><a:picLocks noChangeAspect=\"1\"/></xdr:cNvPicPr></xdr:nvPicPr>" +
        "<xdr:blipFill><a:blip r:embed=\"" + imageId +
        "\"/><a:stretch><a:fillRect/></a:stretch></xdr:blipFill>" +
        "<xdr:spPr><a:xfrm><a:off x=\"" + emu(sheet.ColumnLeft(kAreaFirstColumn) + kMarginPoints) +
        "\" y=\"" + emu(sheet.RowTop(kAreaFirstRow) + kMarginPoints) + "\"/><a:ext cx=\"" +
        emu(width) + "\" cy=\"" + emu(height) + "\"/></a:xfrm>" +
        "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></xdr:spPr></xdr:pic>" +
        "<xdr:clientData/></xdr:oneCellAnchor>";
    {
        XmlScan scan(drawing);
        XmlTag root;
        scan.CheckDocument(root);
        const size_t end = scan.ElementEnd(root);
        // Searching backwards from the end of the root element finds the "<" of its end tag. The
        // anchor thus becomes the last child, which Excel draws on top of the earlier objects.
        drawing.insert(drawing.rfind('<', end - 1), anchor);
    }

    // A copy, because adding the drawing or a later step can still fail.
    WorksheetXml updatedSheet = sheet;
    if (newDrawing) {
        // Links the sheet to its new drawing in two places: the entry in the relationships and the
        // reference in the sheet that carries its id.
        const std::string drawingId =
            AddRelationship(sheetRels, kDrawingType, RelativeTarget(sheetPart, drawingPart));
        if (drawingId.empty() || !updatedSheet.AddDrawing(drawingId)) {
            lastError_ = "The relationships of the report sheet are damaged.";
            return false;
        }
    }
    // The image type is registered for the extension, but a drawing is an .xml part like many
    // others and needs an entry under its own name.
    if (!AddDefaultContentType(types, "jpeg", "image/jpeg") ||
        (newDrawing && !AddOverrideContentType(types, drawingPart, kDrawingContentType))) {
        lastError_ = "The content types of the report workbook are damaged.";
        return false;
    }

    // Every piece is ready: only now does the package change.
    zip.Put(mediaPart, std::move(picture));
    zip.Put(drawingPart, std::move(drawing));
    zip.Put(drawingRelsPart, std::move(drawingRels));
    zip.Put(sheetRelsPart, std::move(sheetRels));
    zip.Put("[Content_Types].xml", std::move(types));
    // Only the parsed sheet is replaced; its text goes into the package when Save runs.
    package_->sheet = std::move(updatedSheet);
    return true;
}

// Can be called again after further changes, since the package stays open. If writing fails, the
// workbook on disk is still the previous one.
bool ExcelReport::Save() {
    if (!package_) {
        lastError_ = "No report workbook is open.";
        return false;
    }
    // Must come before Write, or the cells set since opening would be missing from the file.
    package_->zip.Put(package_->sheetPart, package_->sheet.Text());
    std::string bytes;
    std::string why;
    if (!package_->zip.Write(bytes, why) || !WriteFileAtomically(package_->path, bytes, why)) {
        lastError_ =
            "The report workbook \"" + package_->path + "\" cannot be written: " + why + ".";
        return false;
    }
    return true;
}
