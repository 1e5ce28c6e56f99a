// The full-screen overlay is the export's: the same painter draws the same boxes in the same
// places, only handed over as pictures for the screen instead of planes to blend.

#include <gtest/gtest.h>

#include <vector>

#include "export/clip_telemetry.h"
#include "export/overlay_blend.h"
#include "export/overlay_painter.h"

namespace {

OverlayReadout Readout(const char* clock, const char* speed) {
    OverlayReadout readout;
    readout.clock = clock;
    readout.gpsTime = "GPS 2026-03-13 23:30:05 UTC";
    readout.speed = speed;
    readout.unit = "km/h";
    readout.position = "37.49824\u00B0 N  127.02859\u00B0 E";
    for (int i = 0; i < 20; ++i) {
        readout.trace.push_back({(19 - i) * 250, 0.05f * i, -0.03f * i});
    }
    readout.traceKey = 7;
    return readout;
}

TEST(ScreenOverlay, IsTheExportsOverlayAsPicturesForTheScreen) {
    const PictureSize screen{1920, 1080};
    const PictureRect area{0, 135, 1920, 810};
    COverlayPainter exported(screen, area);
    COverlayPainter shown(screen, area, COverlayPainter::Form::kBgra);
    bool changed = false;
    for (const char* speed : {"53", "54"}) {
        const OverlayReadout readout = Readout("2026-03-14 08:30:05", speed);
        const std::vector<const OverlayBlendBox*>& blended = exported.BoxesFor(readout);
        const std::vector<const OverlayBgraBox*>& pictures =
            shown.ScreenBoxesFor(readout, &changed);
        EXPECT_TRUE(changed);
        ASSERT_EQ(pictures.size(), blended.size());
        ASSERT_EQ(pictures.size(), 3u);
        for (size_t i = 0; i < pictures.size(); ++i) {
            const OverlayBgraBox& picture = *pictures[i];
            const OverlayBlendBox& blend = *blended[i];
            // Where the box is drawn: the export's box is the same one, widened to the even
            // places its 4:2:0 planes need.
            EXPECT_LE(blend.x, picture.x);
            EXPECT_LE(blend.y, picture.y);
            EXPECT_GE(blend.x + blend.width, picture.x + picture.width);
            EXPECT_GE(blend.y + blend.height, picture.y + picture.height);
            EXPECT_LE(blend.width - picture.width, 2);
            EXPECT_LE(blend.height - picture.height, 2);
            // The same pixels: made into planes, the screen's picture is the export's box.
            const OverlayBlendBox again =
                MakeBlendBox(picture.pixels.data(), picture.width * 4, picture.x, picture.y,
                             picture.width, picture.height, true);
            EXPECT_EQ(again.x, blend.x);
            EXPECT_EQ(again.y, blend.y);
            EXPECT_EQ(again.luma, blend.luma);
            EXPECT_EQ(again.lumaAlpha, blend.lumaAlpha);
            EXPECT_EQ(again.cb, blend.cb);
        }
    }
    // Nothing changed: nothing is drawn again.
    shown.ScreenBoxesFor(Readout("2026-03-14 08:30:05", "54"), &changed);
    EXPECT_FALSE(changed);
}

}  // namespace
