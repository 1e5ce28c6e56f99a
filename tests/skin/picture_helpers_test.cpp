/*
 * Exercises the helpers that load bitmaps, cut regions out of them, draw them and buffer painting.
 * A test describes a picture as a size, a depth and a lambda giving 0xRRGGBB for a pixel; the
 * fixture's Picture stores it under a name, and LoadBitmapFile reads it back by that name, so the
 * picture has to be made before it is loaded. The results are then compared pixel by pixel on
 * small black canvases or widget grabs, where an untouched pixel keeps a colour that is known in
 * advance.
 */
#include "skin/picture_helpers.h"

#include <QPainter>
#include <QScreen>
#include <QWidget>

#include "skin_widget_fixture.h"

using PictureHelpersTest = SkinWidgetTest;

TEST_F(PictureHelpersTest, RegionsFromPicturesOfEachDepth) {
    struct Case {
        int depth;
        bool sixteen565;
    };
    for (const Case c :
         {Case{8, false}, Case{16, true}, Case{16, false}, Case{24, false}, Case{32, false}}) {
        SCOPED_TRACE(c.depth);
        // The fields open with width, height, depth and the 5-6-5 flag, so only depth and 16-bit
        // layout change between the cases. The shape must come out the same for each of them.
        BmpSpec spec{8, 6, c.depth, c.sixteen565, false, 0, [](int x, int y) {
                         // An L: the left column and the bottom row are opaque.
                         return x == 0 || y == 5 ? 0x336699u : kRgbMagenta;
                     }};
        Picture(QStringLiteral("l.bmp"), spec);
        SkinBitmapPtr bitmap = LoadBitmapFile(QStringLiteral("l.bmp"));
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(bitmap->FileDepth(), c.depth);
        const QRegion region = CreateRegionFromBitmap(*bitmap, kSkinMagenta);
        // The corner pixel (0, 5) belongs to the bottom row, so the column counts five rows: 5 + 8
        // = 13 opaque pixels, none named twice.
        EXPECT_EQ(region, QRegion(0, 0, 1, 5) + QRegion(0, 5, 8, 1));
        // Drawing colours come out right whatever the depth (5-bit channels lose low bits).
        const QRgb opaque = bitmap->Image().pixel(0, 0);
        // Dropping the three low bits of a channel moves it by at most 7, for example 0x66 = 102
        // becomes 96, so a tolerance of 8 covers the 16-bit cases.
        EXPECT_NEAR(qRed(opaque), 0x33, 8);
        EXPECT_NEAR(qGreen(opaque), 0x66, 8);
        EXPECT_NEAR(qBlue(opaque), 0x99, 8);
    }

    // One black pixel in a magenta field lets the same picture be cut with either colour as the
    // key.
    Picture(QStringLiteral("one.bmp"), BmpSpec{4, 4, 24, true, false, 0, [](int x, int y) {
                                                   return x == 0 && y == 0 ? 0u : kRgbMagenta;
                                               }});
    SkinBitmapPtr one = LoadBitmapFile(QStringLiteral("one.bmp"));
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(CreateRegionFromBitmap(*one, kSkinMagenta), QRegion(0, 0, 1, 1));
    // With key 0, black is the transparent colour: the corner drops out and the 15 magenta pixels
    // become the shape.
    EXPECT_EQ(CreateRegionFromBitmap(*one, 0), QRegion(0, 0, 4, 4) - QRegion(0, 0, 1, 1));
}

// A 16-bit picture keeps five or six bits of each colour: the transparent colour is taken to
// the picture's own form (5-6-5 with bit fields, 5-5-5 without) for the shape and for drawing
// alike, so a colour whose low bits are lost is left out of both, and nothing else is.
TEST_F(PictureHelpersTest, SixteenBitPicturesLeaveTheSamePixelsOutOfShapeAndDrawing) {
    struct Case {
        bool sixteen565;
        uint32_t keyRgb;  // 0x00RRGGBB
    };
    // Magenta has channels of 0 and 255 only. The other two keys have low bits set that five or
    // six bits cannot hold, so comparing them unreduced with the stored pixels would miss.
    const Case cases[] = {{true, kRgbMagenta}, {false, kRgbMagenta}, {true, 0xCA863Du},
                          {false, 0xCA863Du},  {true, 0x0F0F0Fu},    {false, 0x0F0F0Fu}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.sixteen565 ? "5-6-5 " : "5-5-5 ") << std::hex << c.keyRgb);
        // The left half holds the key colour, the right half another one.
        BmpSpec spec{6,
                     2,
                     16,
                     c.sixteen565,
                     false,
                     0,
                     [&c](int x, int) { return x < 3 ? c.keyRgb : 0x336699u; }};
        Picture(QStringLiteral("key16.bmp"), spec);
        SkinBitmapPtr bitmap = LoadBitmapFile(QStringLiteral("key16.bmp"));
        ASSERT_NE(bitmap, nullptr);
        // SkinColour keeps red in the low byte, the reverse of the lambda's order: 0xCA863D
        // becomes 0x3D86CA. Green stays where it is.
        const SkinColour key =
            ((c.keyRgb >> 16) & 0xFFu) | (c.keyRgb & 0xFF00u) | ((c.keyRgb & 0xFFu) << 16);
        EXPECT_EQ(CreateRegionFromBitmap(*bitmap, key), QRegion(3, 0, 3, 2));
        QImage canvas(6, 2, QImage::Format_RGB32);
        // Black differs from both picture colours, so a pixel still black after drawing was left
        // out.
        canvas.fill(Qt::black);
        {
            QPainter painter(&canvas);
            DrawBitmapTransparent(painter, *bitmap, QRect(0, 0, 6, 2), key);
        }
        for (int x = 0; x < 6; ++x) {
            // The comparison works both ways: columns 0 to 2 must stay black and columns 3 to 5
            // must not.
            EXPECT_EQ(canvas.pixel(x, 1) == qRgb(0, 0, 0), x < 3) << "column " << x;
        }
    }
}

TEST_F(PictureHelpersTest, LoadingSizesAndFolderSeparators) {
    // Opening a file for writing creates no folders, so the folder has to exist before the picture
    // goes into it.
    QDir().mkpath(QStringLiteral("pics"));
    Picture(QStringLiteral("pics/wide.bmp"),
            BmpSpec{7, 3, 24, true, false, 0, [](int, int) { return 0u; }});
    EXPECT_EQ(GetBitmapFileSize(QStringLiteral("pics/wide.bmp")), QSize(7, 3));
    // A backslash is an ordinary character in a POSIX file name, so this size is found only if the
    // separator is converted first.
    EXPECT_EQ(GetBitmapFileSize(QStringLiteral("pics\\wide.bmp")), QSize(7, 3));
    EXPECT_TRUE(GetBitmapFileSize(QStringLiteral("pics/none.bmp")).isEmpty());
    EXPECT_EQ(LoadBitmapFile(QString()), nullptr);
    QFile junk(QStringLiteral("junk.bmp"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // The two magic letters are right, but 22 bytes are too few for a bitmap's file header and
    // info header together.
    junk.write("BM not really a bitmap");
    // Closing flushes the buffered bytes, so the loader sees the whole text.
    junk.close();
    EXPECT_EQ(LoadBitmapFile(QStringLiteral("junk.bmp")), nullptr);
}

TEST_F(PictureHelpersTest, DrawingCopiesWithoutStretchingAndLeavesTransparentPixelsOut) {
    Picture(QStringLiteral("p.bmp"), BmpSpec{4, 4, 24, true, false, 0, [](int x, int) {
                                                 return x < 2 ? 0xFF0000u : kRgbMagenta;
                                             }});
    SkinBitmapPtr picture = LoadBitmapFile(QStringLiteral("p.bmp"));
    ASSERT_NE(picture, nullptr);
    QImage canvas(12, 12, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    {
        QPainter painter(&canvas);
        DrawBitmap(painter, *picture, QRect(0, 0, 3, 3));  // cut to 3 x 3
        // The target is larger than the 4 x 4 picture and reaches below the canvas; the picture
        // still covers just (0, 6) to (3, 9).
        DrawBitmapTransparent(painter, *picture, QRect(0, 6, 10, 10), kSkinMagenta);
        // The margin is (6 - 4) / 2 = 1 on each side.
        DrawBitmapCentred(painter, *picture, QRect(6, 0, 6, 6));
    }
    EXPECT_EQ(canvas.pixel(0, 0), qRgb(255, 0, 0));
    // The plain copy knows no transparent colour, so magenta arrives as it is.
    EXPECT_EQ(canvas.pixel(2, 2), qRgb(255, 0, 255));
    EXPECT_EQ(canvas.pixel(3, 3), qRgb(0, 0, 0));  // not stretched
    EXPECT_EQ(canvas.pixel(1, 7), qRgb(255, 0, 0));
    // Stretching 4 columns over 10 would have put red here, so this pixel also shows that the
    // transparent copy keeps its scale.
    EXPECT_EQ(canvas.pixel(3, 7), qRgb(0, 0, 0));  // magenta left out
    EXPECT_EQ(canvas.pixel(6, 0), qRgb(0, 0, 0));
    EXPECT_EQ(canvas.pixel(7, 1), qRgb(255, 0, 0));  // centred: starts at (7, 1)
}

TEST_F(PictureHelpersTest, ImageListCutsAStripIntoWholeImages) {
    // The strip is 110 / 10 = 11 cells wide. Cell n has red n * 20, so cell 0 is black and cell 10
    // has red 200, which tells the cells apart.
    Picture(QStringLiteral("digits.bmp"),
            BmpSpec{110, 8, 24, true, false, 0, [](int x, int y) {
                        // Each digit cell has its own red level;
                        // its last column is the mask colour.
                        return x % 10 == 9 || y == 7 ? kRgbMagenta
                                                     : static_cast<uint32_t>(x / 10 * 20) << 16;
                    }});
    CTCImageList list;
    ASSERT_TRUE(list.Create(QStringLiteral("digits.bmp"), 10, 8, kSkinMagenta));
    EXPECT_EQ(list.Count(), 11);
    EXPECT_EQ(qRed(list.Image(0).pixel(0, 0)), 0);
    EXPECT_EQ(qRed(list.Image(10).pixel(0, 0)), 200);
    EXPECT_EQ(qAlpha(list.Image(10).pixel(0, 0)), 255);
    EXPECT_EQ(qAlpha(list.Image(3).pixel(9, 0)), 0);
    // An index one past the last cell gives a null image.
    EXPECT_TRUE(list.Image(11).isNull());
    EXPECT_FALSE(list.Create(QStringLiteral("absent.bmp"), 10, 8, kSkinMagenta));
    // A failed Create leaves the list empty; the cells of the earlier strip are not kept.
    EXPECT_EQ(list.Count(), 0);
}

namespace {

// Paints a green ground with a red 5 x 5 corner, then opens an off-screen surface over columns and
// rows 2 to 11. The surface overlaps the corner at 2 to 4, so pixel (3, 3) shows whether the
// ground was copied into it.
class PictureWidget : public QWidget {
public:
    bool drawOnSurface = false;
    bool copyBackground = true;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(10, 200, 30));
        painter.fillRect(QRect(0, 0, 5, 5), QColor(250, 0, 0));
        // Declared after the painter, the surface is destroyed before it, while the painter it was
        // built on is still active. Keep this order.
        CMemDC surface(painter, QRect(2, 2, 10, 10), copyBackground);
        if (drawOnSurface) {
            // Target coordinates: this lands at (8, 8) in the widget.
            surface->fillRect(QRect(8, 8, 2, 2), QColor(0, 0, 255));
        }
    }
};

}  // namespace

TEST_F(PictureHelpersTest, OffScreenSurfaceKeepsTheTargetsCoordinatesAndBackground) {
    PictureWidget widget;
    widget.resize(20, 20);
    // Each grab runs paintEvent again with the flags as they stand at that moment.
    QImage untouched = widget.grab().toImage();
    EXPECT_EQ(untouched.pixel(3, 3), qRgb(250, 0, 0));  // copy-background, nothing drawn
    EXPECT_EQ(untouched.pixel(10, 10), qRgb(10, 200, 30));
    widget.drawOnSurface = true;
    const QImage drawn = widget.grab().toImage();
    EXPECT_EQ(drawn.pixel(8, 8), qRgb(0, 0, 255));
    EXPECT_EQ(drawn.pixel(3, 3), qRgb(250, 0, 0));
    widget.copyBackground = false;
    const QImage filled = widget.grab().toImage();
    EXPECT_NE(filled.pixel(3, 3), qRgb(250, 0, 0));  // started from the background colour
    EXPECT_EQ(filled.pixel(0, 0), qRgb(250, 0, 0));  // outside the surface: untouched
    EXPECT_EQ(filled.pixel(8, 8), qRgb(0, 0, 255));
}

TEST_F(PictureHelpersTest, CaptureAndMonitor) {
    PictureWidget widget;
    widget.resize(16, 12);
    SkinBitmapPtr captured = CaptureClientArea(&widget);
    ASSERT_NE(captured, nullptr);
    EXPECT_EQ(captured->Size(), QSize(16, 12));
    // The last pixel lies outside both the red corner and the surface, so it shows the plain
    // ground.
    EXPECT_EQ(captured->Image().pixel(15, 11), qRgb(10, 200, 30));
    EXPECT_EQ(CaptureClientArea(nullptr), nullptr);

    const QRect monitor = CMonitor::ScreenRect();
    // A screen's own geometry may start elsewhere on a virtual desktop, so the origin is checked
    // against (0, 0) and only the size against Qt's.
    EXPECT_EQ(monitor.topLeft(), QPoint(0, 0));
    EXPECT_EQ(monitor.size(), QGuiApplication::primaryScreen()->geometry().size());
}
