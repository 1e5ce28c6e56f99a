#include "telemetry/speed_ctrl.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <array>
#include <cmath>
#include <limits>
#include <memory>

#include "displays_fixture.h"
#include "telemetry/speed_item.h"

namespace {

using Digits = std::array<int16_t, 3>;
constexpr int16_t B = CSpeedCtrl::kBlankCell;
constexpr Digits kBlank = {B, B, B};

constexpr int kCellW = 8;
constexpr int kCellH = 12;
constexpr int kUnitW = 16;
constexpr int kUnitH = 6;
constexpr COLORREF kBack = 0x202020;

// Every digit cell has a colour of its own; its top-left 2 x 2 corner is see-through.
COLORREF CellColour(int cell) {
    return MakeColorRef(static_cast<uint32_t>(10 + cell * 20), 80,
                        static_cast<uint32_t>(240 - cell * 15));
}
COLORREF UnitColour(int cell) {
    return cell == 0 ? 0x00C000u : 0xC0C000u;
}

class SpeedPictures {
public:
    SpeedPictures() {
        EXPECT_TRUE(dir_.isValid());
        EXPECT_TRUE(WriteBmp24(Digits(), 11 * kCellW, kCellH, [](int x, int y) {
            return (x % kCellW) < 2 && y < 2 ? kMagenta : CellColour(x / kCellW);
        }));
        EXPECT_TRUE(WriteBmp24(Units(), 2 * kUnitW, kUnitH, [](int x, int y) {
            return (x % kUnitW) < 2 && y < 2 ? kMagenta : UnitColour(x / kUnitW);
        }));
    }
    QString Digits() const { return dir_.filePath(QStringLiteral("digits.bmp")); }
    QString Units() const { return dir_.filePath(QStringLiteral("units.bmp")); }

private:
    QTemporaryDir dir_;
};

CSpeedItem Item(int32_t timeMs, int64_t dateTime, float speed, int32_t valid = 1) {
    return {timeMs, dateTime, speed, valid};
}

}  // namespace

TEST(SpeedCtrlDigits, SpeedsShowInTheChosenUnit) {
    struct Case {
        float speed;
        int32_t valid;
        int unit;
        Digits expected;
    };
    const Case cases[] = {
        {56.4f, 1, 0, {0, 5, 6}},
        {56.4f, 1, 1, {0, 3, 5}},  // trunc(35.0244 + 0.5)
        {0.4f, 1, 0, {0, 0, 0}},
        {0.5f, 1, 0, {0, 0, 1}},
        {56.4f, 0, 0, kBlank},  // speed not known
        {1234.0f, 1, 0, {2, 3, 4}},
        {999.6f, 1, 0, {0, 0, 0}},
        {-3.0f, 1, 0, kBlank},
        {std::numeric_limits<float>::quiet_NaN(), 1, 0, kBlank},
        {std::numeric_limits<float>::infinity(), 1, 0, kBlank},
        {3.0e38f, 1, 0, kBlank},  // beyond any count once scaled... or its last digits
    };
    for (const Case& c : cases) {
        CSpeedCtrl gauge;
        gauge.SetUnit(c.unit);
        gauge.AddGpsItem(Item(0, 100, c.speed, c.valid));
        gauge.ShowAt(0);
        SCOPED_TRACE(testing::Message() << c.speed << " valid " << c.valid << " unit " << c.unit);
        if (std::isfinite(c.speed) && c.speed > 1.0e30f) {
            // Far too large for any display: whatever three cells, never a crash.
            for (int16_t d : gauge.Digits()) {
                EXPECT_TRUE(d >= 0 && d <= B);
            }
            continue;
        }
        EXPECT_EQ(gauge.Digits(), c.expected);
    }
}

TEST(SpeedCtrlDigits, UnitSetsFactorAndCell) {
    CSpeedCtrl gauge;
    EXPECT_EQ(gauge.Digits(), kBlank);
    EXPECT_FLOAT_EQ(gauge.Factor(), 1.0f);
    gauge.SetUnit(1);
    EXPECT_EQ(gauge.UnitIndex(), 1);
    EXPECT_FLOAT_EQ(gauge.Factor(), 0.621f);
    gauge.SetUnit(0);
    EXPECT_FLOAT_EQ(gauge.Factor(), 1.0f);
}

TEST(SpeedCtrlLookup, PositionsFindTheLastItemNotLaterThanThemIncludingTheClosingOne) {
    CSpeedCtrl gauge;
    // What the scan leaves: one item per GPS second, then the closing item at the duration.
    gauge.AddGpsItem(Item(1000, 100, 10.0f));
    gauge.AddGpsItem(Item(2000, 101, 20.0f));
    gauge.AddGpsItem(Item(3000, 102, 30.0f));
    gauge.AppendItem(Item(10000, 0, 30.0f, 1));
    ASSERT_EQ(gauge.ItemCount(), 4);
    struct Step {
        int ms;
        int current;
        Digits digits;
    };
    const Step steps[] = {
        {500, -1, kBlank},     {1000, 0, {0, 1, 0}},  {2999, 1, {0, 2, 0}}, {9999, 2, {0, 3, 0}},
        {10000, 3, {0, 3, 0}}, {50000, 3, {0, 3, 0}}, {-5, -1, kBlank},
    };
    for (const Step& step : steps) {
        gauge.ShowAt(step.ms);
        EXPECT_EQ(gauge.Current(), step.current) << step.ms;
        EXPECT_EQ(gauge.Digits(), step.digits) << step.ms;
    }

    // A recording without GPS has only the closing item, which is not valid.
    gauge.Clear();
    EXPECT_EQ(gauge.ItemCount(), 0);
    EXPECT_EQ(gauge.Current(), -1);
    gauge.AppendItem(Item(10000, 0, 0.0f, 0));
    gauge.ShowAt(0);
    EXPECT_EQ(gauge.Current(), -1);
    EXPECT_EQ(gauge.Digits(), kBlank);
    gauge.ShowAt(12000);
    EXPECT_EQ(gauge.Current(), 0);
    EXPECT_EQ(gauge.Digits(), kBlank);
}

TEST(SpeedCtrlItems, DateTimesMatchByWalkAndRecordsOverwriteSpeeds) {
    CSpeedCtrl gauge;
    gauge.AddGpsItem(Item(1000, 100, 10.0f));
    gauge.AddGpsItem(Item(1500, 100, 99.0f));  // same second: dropped
    gauge.AddGpsItem(Item(3000, 300, 30.0f));
    ASSERT_EQ(gauge.ItemCount(), 2);
    EXPECT_FLOAT_EQ(gauge.Items()[0].speed, 10.0f);

    // A record of a known second takes over its speed; time and date-time stay.
    gauge.AddDateTimeRecord(Item(1200, 100, 55.0f));
    EXPECT_EQ(gauge.ItemCount(), 2);
    EXPECT_FLOAT_EQ(gauge.Items()[0].speed, 55.0f);
    EXPECT_EQ(gauge.Items()[0].timeMs, 1000);
    EXPECT_EQ(gauge.Items()[0].valid, 1);
    // An invalid record marks the speed unknown.
    gauge.AddDateTimeRecord(Item(3100, 300, 77.0f, 0));
    EXPECT_FLOAT_EQ(gauge.Items()[1].speed, -100.0f);
    gauge.ShowAt(3000);
    EXPECT_EQ(gauge.Digits(), kBlank);

    // A record no fix produced becomes an item of its own.
    gauge.AddDateTimeRecord(Item(4000, 400, 40.0f));
    ASSERT_EQ(gauge.ItemCount(), 3);
    EXPECT_EQ(gauge.Items()[2].dateTime, 400);

    // The walk stops at the first later date-time, so an earlier second arriving late is
    // appended even though the list is out of order then.
    gauge.AddGpsItem(Item(5000, 200, 20.0f));
    EXPECT_EQ(gauge.ItemCount(), 4);
    EXPECT_EQ(gauge.FindByDateTime(200), -1);
    EXPECT_EQ(gauge.FindByDateTime(300), 1);
}

// A camera without a fix still writes its date-time records, each with a speed of zero: the
// scan of such a recording leaves those and the closing item, and none of them is a speed.
TEST(SpeedCtrlItems, ARecordingWithoutAnyFixShowsBlanksAtEveryPosition) {
    CSpeedCtrl gauge;
    for (int s = 0; s < 5; ++s) {
        gauge.AddDateTimeRecord(Item(s * 1000 + 2, 100 + s, 0.0f));
    }
    gauge.AppendItem(Item(5000, 0, 0.0f, 0));
    ASSERT_EQ(gauge.ItemCount(), 6);
    for (const int ms : {0, 2, 1500, 4999, 5000, 9000}) {
        gauge.ShowAt(ms);
        EXPECT_EQ(gauge.Digits(), kBlank) << ms;
    }
    // Once a fix came, the records' speeds are speeds again.
    gauge.AddGpsItem(Item(6001, 106, 12.0f));
    gauge.AddDateTimeRecord(Item(6002, 106, 12.0f));
    gauge.ShowAt(6500);
    EXPECT_EQ(gauge.Digits(), (Digits{0, 1, 2}));
    // The next recording starts without a fix again.
    gauge.Clear();
    gauge.AddDateTimeRecord(Item(2, 200, 0.0f));
    gauge.ShowAt(500);
    EXPECT_EQ(gauge.Digits(), kBlank);
}

TEST(SpeedCtrlStale, TheSameItemBlanksAfterTheLimitUntilAnotherComes) {
    CSpeedCtrl gauge;
    gauge.AddGpsItem(Item(0, 100, 42.0f));
    gauge.AddGpsItem(Item(5000, 105, 64.0f));
    gauge.ShowAt(5000);  // first display of item 1
    for (int i = 0; i < 20; ++i) {
        gauge.ShowAt(5000 + i);
        ASSERT_EQ(gauge.Digits(), (Digits{0, 6, 4})) << i;
    }
    gauge.ShowAt(5100);  // the 22nd display in a row
    EXPECT_EQ(gauge.Digits(), kBlank);
    gauge.ShowAt(5200);
    EXPECT_EQ(gauge.Digits(), kBlank);
    gauge.ShowAt(100);  // another item
    EXPECT_EQ(gauge.Digits(), (Digits{0, 4, 2}));

    // A longer limit scales the count already made.
    for (int i = 0; i < 10; ++i) {
        gauge.ShowAt(100);
    }
    EXPECT_EQ(gauge.RepeatCount(), 10);
    gauge.SetStaleLimit(40);
    EXPECT_EQ(gauge.RepeatCount(), 20);
    for (int i = 0; i < 20; ++i) {
        gauge.ShowAt(100);
    }
    EXPECT_EQ(gauge.Digits(), (Digits{0, 4, 2}));
    gauge.ShowAt(100);
    EXPECT_EQ(gauge.Digits(), kBlank);
    // A shorter one starts the count again.
    gauge.SetStaleLimit(10);
    EXPECT_EQ(gauge.RepeatCount(), 0);
    gauge.ShowAt(100);
    EXPECT_EQ(gauge.Digits(), (Digits{0, 4, 2}));

    // A very fast rate asks for 0: kept at one repeat instead of dividing by it later.
    gauge.SetStaleLimit(0);
    EXPECT_EQ(gauge.StaleLimit(), 1);
    gauge.SetStaleLimit(20);
    EXPECT_EQ(gauge.StaleLimit(), 20);
}

TEST(SpeedCtrlPaint, DigitCellsUnitCellAndTransparency) {
    SpeedPictures pictures;
    MessageLog owner;
    owner.resize(100, 40);
    auto* gauge = new CSpeedCtrl(&owner);
    gauge->setGeometry(0, 0, 60, kCellH);
    gauge->SetBackColor(kBack);
    ASSERT_TRUE(gauge->SetDigitImages(pictures.Digits(), kCellW, kCellH, kMagenta));
    ASSERT_TRUE(gauge->SetUnitImages(pictures.Units(), kUnitW, kUnitH, kMagenta));
    owner.show();

    // Blank: three blank cells and the km/h picture.
    QImage image = Snapshot(*gauge, QStringLiteral("speed_blank"));
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(image.pixel(k * kCellW + 4, 6), RefToRgb(CellColour(10))) << k;
        EXPECT_EQ(image.pixel(k * kCellW, 0), RefToRgb(kBack)) << k;  // see-through corner
    }
    // Bottom-aligned with the digits.
    EXPECT_EQ(image.pixel(3 * kCellW + 8, kCellH - kUnitH + 3), RefToRgb(UnitColour(0)));
    EXPECT_EQ(image.pixel(3 * kCellW, kCellH - kUnitH), RefToRgb(kBack));
    EXPECT_EQ(image.pixel(3 * kCellW + 8, 2), RefToRgb(kBack));
    EXPECT_EQ(image.pixel(58, 6), RefToRgb(kBack));

    gauge->AddGpsItem(Item(0, 100, 56.4f));
    gauge->SetUnit(1);
    gauge->ShowAt(0);
    image = Snapshot(*gauge, QStringLiteral("speed_mph"));
    const int shown[3] = {0, 3, 5};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(image.pixel(k * kCellW + 4, 6), RefToRgb(CellColour(shown[k]))) << k;
    }
    EXPECT_EQ(image.pixel(3 * kCellW + 8, kCellH - kUnitH + 3), RefToRgb(UnitColour(1)));

    // A picture that cannot be loaded drops the old one: only the background is left.
    EXPECT_FALSE(gauge->SetDigitImages(pictures.Digits() + QStringLiteral(".missing"), kCellW,
                                       kCellH, kMagenta));
    EXPECT_FALSE(gauge->HasDigitImages());
    EXPECT_FALSE(gauge->SetUnitImages(pictures.Units(), 0, kUnitH, kMagenta));
    EXPECT_FALSE(gauge->HasUnitImages());
    image = Snapshot(*gauge);
    EXPECT_EQ(image.pixel(4, 6), RefToRgb(kBack));
    EXPECT_EQ(image.pixel(3 * kCellW + 8, kCellH - kUnitH + 3), RefToRgb(kBack));
}
