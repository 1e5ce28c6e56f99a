/*
 * Checks how skin text becomes values, rectangles and records, and how bitmap bytes become opaque
 * runs, without creating a window. The description tests go through the Describe helper, which
 * parses UTF-16 text and then lays it out against a fixed monitor, so the expected rectangles can
 * be worked out by hand. The bitmap tests build their bytes in memory with MakeBmp, read them with
 * ReadBmp and hand the picture to BmpOpaqueRuns. Parsing comes before layout, and a failed parse
 * still leaves something to inspect.
 */
#include "skin/skin_description.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "bmp_fixture.h"
#include "common/fifo_guard.h"
#include "skin/bmp_file.h"
#include "skin/control_kind_facts.h"
#include "skin/skin_values.h"

// googletest finds this by argument-dependent lookup and prints the four edges when a comparison
// fails. It has to stay outside the unnamed namespace below, next to SkinRect's own scope.
void PrintTo(const SkinRect& r, std::ostream* out) {
    *out << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}

namespace {

// Fixed size for the layout tests, so that their numbers do not depend on the machine's screen.
const SkinRect kMonitor{0, 0, 1920, 1080};

// Parses and lays out in the order the class needs. Parse's result goes to the caller only if a
// pointer is given.
CSkinDescription Describe(const std::u16string& text, bool* complete = nullptr) {
    CSkinDescription description;
    const bool ok = description.Parse(text);
    if (complete != nullptr) {
        *complete = ok;
    }
    // Layout runs even after a failed parse, which is how the tests can look at what a broken text
    // left behind.
    description.Describe(kMonitor);
    return description;
}

}  // namespace

TEST(SkinValues, IntegersBooleansColoursAndAlignment) {
    // Leading blanks are skipped and reading stops at the first character that is not a digit, so
    // a unit after the number does no harm.
    EXPECT_EQ(SkinIntegerText(u"  -12px"), -12);
    EXPECT_EQ(SkinIntegerText(u"+7"), 7);
    EXPECT_EQ(SkinIntegerText(u"abc", 5), 0);  // present but not a number reads 0
    EXPECT_EQ(SkinIntegerText(u"", 5), 5);     // empty takes the default
    // A number too large for 32 bits is held at the largest value; it does not wrap round.
    EXPECT_EQ(SkinIntegerText(u"99999999999"), INT32_MAX);

    EXPECT_EQ(SkinColourText(u"#0080FF", 1), 0xFF8000u);  // red 0, green 128, blue 255
    // Without "#" the first character is lost all the same: "080FF" is left and is read in pairs
    // as 08, 0F and F.
    EXPECT_EQ(SkinColourText(u"0080FF", 1), 0x0F0F08u);   // red 8, green 15, blue 15
    EXPECT_EQ(SkinColourText(u"#F", 1), 0x00000Fu);       // short values read what is there
    // "zz" is no hexadecimal number and gives red 0, "10" gives green 0x10, and the missing blue
    // is 0.
    EXPECT_EQ(SkinColourText(u"#zz10", 1), 0x001000u);
    EXPECT_EQ(SkinColourText(u"", 7), 7u);

    const SkinAlign both = SkinAlignText(u"center bottom");
    EXPECT_EQ(both.horizontal, SkinHAlign::Centre);
    EXPECT_EQ(both.vertical, SkinVAlign::Bottom);
    // The alignment words are matched in lower case only, so capitals fall back to left and top.
    const SkinAlign capital = SkinAlignText(u"Center Bottom");
    EXPECT_EQ(capital.horizontal, SkinHAlign::Left);
    EXPECT_EQ(capital.vertical, SkinVAlign::Top);
    // The words are looked for inside the text and need no blank between them.
    EXPECT_EQ(SkinAlignText(u"rightmiddle").horizontal, SkinHAlign::Right);
    EXPECT_EQ(SkinAlignText(u"rightmiddle").vertical, SkinVAlign::Middle);

    // Type names, unlike alignment words, match in any case. An unknown or empty name gives 0.
    EXPECT_EQ(SkinControlKind(u"ImgCheckBox"), 1);
    EXPECT_EQ(SkinControlKind(u"VRKPLAYER"), 17);
    EXPECT_EQ(SkinControlKind(u"Timeline"), 18);
    EXPECT_EQ(SkinControlKind(u"progress"), 19);
    EXPECT_EQ(SkinControlKind(u"nonsense"), 0);
    EXPECT_EQ(SkinControlKind(u""), 0);
}

TEST(SkinValues, LinksAndAddresses) {
    EXPECT_TRUE(IsSkinUrl(u"http://example.com/"));
    EXPECT_TRUE(IsSkinUrl(u"file:///tmp/a.html"));
    EXPECT_TRUE(IsSkinUrl(u"about:blank"));
    EXPECT_FALSE(IsSkinUrl(u"help.html"));
    // The colon of a drive letter does not make a scheme.
    EXPECT_FALSE(IsSkinUrl(u"C:\\help.html"));
    // A colon that comes after a slash belongs to the path, so this is a relative file name.
    EXPECT_FALSE(IsSkinUrl(u"docs/a:b.html"));
    // A relative link gets the skin's folder in front, its backslashes turned, and the file
    // scheme.
    EXPECT_EQ(SkinLinkAddress(u"doc\\help.html", u"/opt/skin/"), u"file:///opt/skin/doc/help.html");
    EXPECT_EQ(SkinLinkAddress(u"https://x.org/?a=1", u"/opt/skin/"), u"https://x.org/?a=1");
}

TEST(SkinDescription, RectanglesAgainstMonitorAndGroups) {
    const CSkinDescription d = Describe(
        u"<skin x='10' y='20' width='640' height='480'>"
        u"<control name='a' align='right' x='0' width='100' height='20'/>"
        u"<control name='b' align='center bottom' x='5' y='-5' width='50%' height='-1000'/>"
        u"<control name='c' align='Center' x='3' y='4' width='10' height='10'/>"
        u"<group x='100' y='100' width='300' height='200' backcolor=''>"
        u"  <area name='g' width='-20' height='50%' align='right bottom'/>"
        u"  <group x='10' y='10' width='30' height='30' backcolor='#102030' src='p.bmp'>"
        u"    <text name='deep' x='1' y='1' width='-2' height='-2'>x</text>"
        u"  </group>"
        u"</group>"
        u"</skin>");
    EXPECT_EQ(d.RootProps().windowRect, (SkinRect{10, 20, 650, 500}));
    const auto& controls = d.Items().controls;
    // Just the three controls directly under the root are here; what a group holds is kept in that
    // group's own contents.
    ASSERT_EQ(controls.size(), 3u);
    // Right-aligned against the monitor and not the 640-wide window: 1920 - 100 = 1820.
    EXPECT_EQ(controls[0].rect, (SkinRect{1820, 0, 1920, 20}));  // the monitor's edge
    // Any percentage is the full width; a height of -1000 leaves 80 of the monitor's 1080.
    EXPECT_EQ(controls[1].rect, (SkinRect{5, 995, 1925, 1075}));
    // The capital in 'Center' is not recognised, so x and y count from the top left.
    EXPECT_EQ(controls[2].rect, (SkinRect{3, 4, 13, 14}));

    ASSERT_EQ(d.Items().groups.size(), 1u);
    const SkinGroupRecord& group = d.Items().groups[0];
    EXPECT_EQ(group.rect, (SkinRect{100, 100, 400, 300}));
    EXPECT_FALSE(group.hasColour);  // an empty colour fills nothing
    ASSERT_EQ(group.contents.areas.size(), 1u);
    // Inside a group the group is the frame: the right edge gives 400 - 280 = 120, and the
    // percentage height takes the full 200.
    EXPECT_EQ(group.contents.areas[0].rect, (SkinRect{120, 100, 400, 300}));  // 300 - 20 wide
    ASSERT_EQ(group.contents.groups.size(), 1u);
    const SkinGroupRecord& inner = group.contents.groups[0];
    EXPECT_TRUE(inner.hasColour);
    EXPECT_EQ(inner.backgroundColour, 0x302010u);
    EXPECT_TRUE(inner.hasPicture);
    ASSERT_EQ(inner.contents.texts.size(), 1u);
    // Offsets add up through the nesting: 100 + 10 + 1 = 111. The width is 30 - 2 = 28, which ends
    // at 139.
    EXPECT_EQ(inner.contents.texts[0].rect, (SkinRect{111, 111, 139, 139}));
}

TEST(SkinDescription, RootPropertiesFontTextsAndControlFields) {
    const CSkinDescription d = Describe(
        u"<main src='bg.bmp' transcolor='' backcolor='#FF0000' border='TRUE' autosize='yes'>"
        u"<font height='-12' weight='700' facename='ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789'/>"
        u"<text name='msg'>one\\\\ntwo\\nthree</text>"
        u"<control name='s' type='STATIC' visible='True' notify='true'>"
        u"<tooltip>tip</tooltip></control>"
        u"<control name='h'/>"
        u"</main>");
    const SkinRootProps& root = d.RootProps();
    EXPECT_EQ(root.backgroundFile, u"bg.bmp");
    // An empty transcolor counts as given, unlike an empty backcolor on a group, which fills
    // nothing.
    EXPECT_TRUE(root.hasTransparentColour);  // present though empty: magenta
    EXPECT_EQ(root.transparentColour, kSkinMagenta);
    EXPECT_TRUE(root.hasBackgroundColour);
    EXPECT_EQ(root.backgroundColour, 0x0000FFu);
    EXPECT_TRUE(root.border);
    // 'yes' does not count as true, whereas 'TRUE', 'True' and 'true' do.
    EXPECT_FALSE(root.autosize);
    ASSERT_NE(d.Font(), nullptr);
    EXPECT_EQ(d.Font()->height, -12);
    EXPECT_EQ(d.Font()->weight, 700);
    // The name given has 36 characters and is cut to 31.
    EXPECT_EQ(d.Font()->faceName.size(), 31u);
    ASSERT_EQ(d.Items().texts.size(), 1u);
    // A doubled backslash before n breaks the line; a single one leaves just the n.
    EXPECT_EQ(d.Items().texts[0].text, u"one\ntwonthree");
    const auto& controls = d.Items().controls;
    ASSERT_EQ(controls.size(), 2u);
    EXPECT_EQ(controls[0].kind, 3);
    EXPECT_TRUE(controls[0].visible);
    EXPECT_TRUE(controls[0].notify);
    EXPECT_EQ(controls[0].tooltip, u"tip");
    EXPECT_FALSE(controls[1].visible);  // no "visible": hidden
    EXPECT_EQ(controls[1].kind, 0);
}

TEST(SkinDescription, BrokenTextKeepsWhatWasParsed) {
    // Starts as true, so that the false checked below must come from Parse.
    bool complete = true;
    const CSkinDescription d =
        Describe(u"<skin width='50'><text name='a'>A</text><control name='b' x='", &complete);
    EXPECT_FALSE(complete);
    // The root's attributes were complete before the break, so they hold; the control cut off in
    // its x attribute is what made the parse fail.
    EXPECT_EQ(d.RootProps().windowRect.Width(), 50);
    ASSERT_EQ(d.Items().texts.size(), 1u);
    EXPECT_EQ(d.Items().texts[0].text, u"A");

    const CSkinDescription empty = Describe(u"");
    EXPECT_TRUE(empty.Items().controls.empty());
}

TEST(SkinDescription, OnlyTextHoldingAnElementDescribesAWindow) {
    // The refused texts hold no element, or a character XML 1.0 forbids: a control character, a
    // lone or reversed surrogate, or U+FFFE. The pair for U+1F600 is in order and passes. The last
    // entry gives its length, 9, so that the NUL and the character after it are part of the
    // string.
    const struct {
        std::u16string text;
        bool window;
    } cases[] = {
        {u"<skin width='50'/>", true},
        {u"<?xml version='1.0'?>\r\n<!-- main -->\r\n<skin>\t<text>\u00e9\U0001F600</text></skin>",
         true},
        // Cut short: still built from what was read.
        {u"<skin width='50'><text name='a'>A</text><control name='b' x='", true},
        {u"", false},
        {u"no element here", false},
        {u"<skin>\u0007</skin>", false},
        {u"<skin>\xD800</skin>", false},
        {u"<skin>\xDC00\xD800</skin>", false},
        {u"<skin>\uFFFE</skin>", false},
        // The parser stops at a NUL, and so does the check.
        {std::u16string(u"<skin/>\0\u0001", 9), true},
    };
    for (const auto& c : cases) {
        CSkinDescription description;
        // The result is ignored on purpose: a text cut short fails to parse and still describes a
        // window.
        description.Parse(c.text);
        EXPECT_EQ(description.IsWindow(), c.window) << std::string(c.text.begin(), c.text.end());
    }
}

// One bitmap form and the number of opaque runs it must give.
struct DepthCase {
    int depth;
    bool sixteen565;
    // Handed to the spec as its alpha value; it matters for the 32-bit cases, where it decides
    // whether magenta pixels equal the key.
    uint8_t alpha;
    size_t expectedRuns;  // opaque pixel in the top-left corner only
};

class BmpDepth : public ::testing::TestWithParam<DepthCase> {};

TEST_P(BmpDepth, RegionComparesAtTheFileDepth) {
    const DepthCase c = GetParam();
    BmpSpec spec;
    spec.width = 5;
    spec.height = 3;
    spec.depth = c.depth;
    spec.sixteen565 = c.sixteen565;
    spec.alpha = c.alpha;
    // With magenta everywhere but the corner, a working comparison leaves one run of one pixel.
    spec.pixel = [](int x, int y) { return x == 0 && y == 0 ? 0x123456u : kRgbMagenta; };
    const std::vector<uint8_t> bytes = MakeBmp(spec);
    BmpPicture picture;
    ASSERT_TRUE(ReadBmp(bytes.data(), bytes.size(), picture));
    EXPECT_EQ(picture.depth, c.depth);
    EXPECT_EQ(picture.width, 5);
    EXPECT_EQ(picture.height, 3);
    // The key is a plain colour even for the 8-bit and 16-bit pictures, so the comparison has to
    // bring both sides to one form.
    const std::vector<SkinRect> runs = BmpOpaqueRuns(picture, kSkinMagenta);
    ASSERT_EQ(runs.size(), c.expectedRuns);
    // In the case of three runs only the count is checked: one run for each of the three rows, as
    // runs do not join across rows.
    if (c.expectedRuns == 1) {
        EXPECT_EQ(runs[0], (SkinRect{0, 0, 1, 1}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Depths, BmpDepth,
    ::testing::Values(DepthCase{8, false, 0, 1}, DepthCase{16, true, 0, 1},
                      DepthCase{16, false, 0, 1}, DepthCase{24, false, 0, 1},
                      DepthCase{32, false, 0, 1},
                      // 32-bit pictures compare the whole word: an alpha byte keeps the
                      // magenta pixels from matching, so every row is one opaque run.
                      DepthCase{32, false, 0xFF, 3}));

TEST(BmpFile, RunsTopDownOrientationAndRefusals) {
    BmpSpec spec;
    spec.width = 6;
    spec.height = 2;
    // The rows are stored from the top down here. If that were ignored, row 0 would come out as
    // row 1.
    spec.topDown = true;
    // Row 0: opaque, hole, opaque x2, hole, opaque. Row 1: all transparent.
    spec.pixel = [](int x, int y) {
        return y == 0 && (x == 0 || x == 2 || x == 3 || x == 5) ? 0u : kRgbMagenta;
    };
    std::vector<uint8_t> bytes = MakeBmp(spec);
    BmpPicture picture;
    ASSERT_TRUE(ReadBmp(bytes.data(), bytes.size(), picture));
    const std::vector<SkinRect> runs = BmpOpaqueRuns(picture, kSkinMagenta);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0], (SkinRect{0, 0, 1, 1}));
    // Right and bottom are exclusive, so 2 to 4 covers columns 2 and 3.
    EXPECT_EQ(runs[1], (SkinRect{2, 0, 4, 1}));
    EXPECT_EQ(runs[2], (SkinRect{5, 0, 6, 1}));
    // With black as the key, row 0 leaves its holes at columns 1 and 4, and row 1 is one full run.
    EXPECT_EQ(BmpOpaqueRuns(picture, 0x000000).size(), 3u);  // the other colour cut out

    // Cut short, wrong magic, absurd size: refused, nothing read.
    std::vector<uint8_t> shortened(bytes.begin(), bytes.end() - 1);
    // One byte short is enough to be refused, since the pixel data no longer fits.
    EXPECT_FALSE(ReadBmp(shortened.data(), shortened.size(), picture));
    std::vector<uint8_t> wrongMagic = bytes;
    wrongMagic[0] = 'X';
    EXPECT_FALSE(ReadBmp(wrongMagic.data(), wrongMagic.size(), picture));
    std::vector<uint8_t> huge = bytes;
    // Bytes 18 to 21 hold the width, low byte first, so this asks for 0x7FFFFFFF columns. The
    // check on the size must hold for numbers this large without overflowing.
    huge[18] = 0xFF;
    huge[19] = 0xFF;
    huge[20] = 0xFF;
    huge[21] = 0x7F;
    EXPECT_FALSE(ReadBmp(huge.data(), huge.size(), picture));
    EXPECT_FALSE(ReadBmp(nullptr, 0, picture));
}

TEST(BmpFile, OnlyRegularFilesAreOpened) {
    // A skin's "src" naming a FIFO, a device or a folder: no picture, and no wait.
    char folder[] = "/tmp/bmp-file-XXXXXX";
    // mkdtemp writes the final name into the array itself, so the array must be writable and is
    // used as the path afterwards.
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string fifoPath = std::string(folder) + "/pipe.bmp";
    BmpPicture picture;
    {
        // Opening a FIFO for reading normally waits for a writer. The guard tells whether that
        // happened, and it ends with this block, before rmdir, which removes only an empty folder.
        FifoGuard fifo(fifoPath);
        ASSERT_TRUE(fifo.Made());
        EXPECT_FALSE(ReadBmpFile(fifoPath, picture));
        EXPECT_FALSE(fifo.Blocked());
    }
    // This device never reaches an end, so a reader that went on until end of file would not
    // return.
    EXPECT_FALSE(ReadBmpFile("/dev/zero", picture));
    EXPECT_FALSE(ReadBmpFile(folder, picture));
    ::rmdir(folder);
}
