#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/win_types.h"
#include "skin/tc_image_list.h"
#include "telemetry/speed_item.h"

// The vehicle speed at the playback position as three digit pictures and a unit picture
// (km/h or mph). The items come from the telemetry scan; the owner asks for the speed at each
// position report.
class CSpeedCtrl : public QWidget {
public:
    static constexpr int16_t kBlankCell = 10;
    static constexpr float kMphFactor = 0.621f;

    explicit CSpeedCtrl(QWidget* parent = nullptr);
    ~CSpeedCtrl() override;

    // Cells 0-9 the digits, cell 10 the blank cell; false when the picture cannot be loaded
    // (the old pictures are gone all the same).
    bool SetDigitImages(const QString& path, int cellWidth, int cellHeight, COLORREF mask);
    // Cell 0 km/h, cell 1 mph.
    bool SetUnitImages(const QString& path, int cellWidth, int cellHeight, COLORREF mask);
    void SetBackColor(COLORREF colour);

    // A GPS fix's speed, unless an item of its date-time is there already. Until the first
    // fix since Clear the speed shows blank, whatever date-time records came.
    void AddGpsItem(const CSpeedItem& item);
    // A date-time record: sets the speed of the item of its date-time, or becomes an item.
    void AddDateTimeRecord(const CSpeedItem& record);
    // Appends without looking for the date-time (the closing item of a recording).
    void AppendItem(const CSpeedItem& item);

    void ShowAt(int ms);
    void Clear();
    void Blank();
    // After this many displays of the same item in a row the speed blanks.
    void SetStaleLimit(int n);
    // 0 km/h, anything else mph.
    void SetUnit(int unit);

    // The item shown at a position: -1 before the first item's time or with no items.
    int FindAt(int ms) const;
    // The item of a date-time, or -1.
    int FindByDateTime(int64_t dateTime) const;

    const std::vector<CSpeedItem>& Items() const { return items_; }
    int ItemCount() const { return static_cast<int>(items_.size()); }
    std::array<int16_t, 3> Digits() const { return digits_; }
    int Current() const { return current_; }
    int StaleLimit() const { return staleLimit_; }
    int RepeatCount() const { return repeatCount_; }
    int UnitIndex() const { return unitIndex_; }
    float Factor() const { return factor_; }
    COLORREF BackColor() const { return backColor_; }
    bool HasDigitImages() const { return digitImages_.has_value(); }
    bool HasUnitImages() const { return unitImages_.has_value(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Display(int index);
    void Append(const CSpeedItem& item);

    std::optional<CTCImageList> digitImages_;
    std::optional<CTCImageList> unitImages_;
    std::vector<CSpeedItem> items_;
    std::vector<int64_t> highestDateTime_;  // of items_[0..i], for FindByDateTime
    bool hasGpsItem_ = false;               // a fix came since Clear
    std::array<int16_t, 3> digits_ = {kBlankCell, kBlankCell, kBlankCell};
    int digitWidth_ = 0;
    int digitHeight_ = 0;
    int unitWidth_ = 0;
    int unitHeight_ = 0;
    int gap_ = 0;
    COLORREF backColor_ = 0;
    int current_ = -1;
    int staleLimit_ = 20;
    int lastIndex_ = 0;
    int repeatCount_ = 0;
    int unitIndex_ = 0;
    float factor_ = 1.0f;
};
