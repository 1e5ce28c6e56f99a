#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>

// A progress bar that paints itself and writes its text and the percentage across the bar, the
// text changing colour where the bar ends.
// In a colour field: the system's colour of that role.
inline constexpr uint32_t kControlSystemColour = 0xFF000000;

class CTextProgressCtrl : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAlignLeft = 0;
    static constexpr int kAlignCentre = 1;
    static constexpr int kAlignRight = 2;

    explicit CTextProgressCtrl(QWidget* parent = nullptr);

    // Colours are 0x00BBGGRR; kControlSystemColour means the system's colour for the role.
    uint32_t barColour = kControlSystemColour;
    uint32_t backColour = kControlSystemColour;
    uint32_t textColour = kControlSystemColour;     // over the background
    uint32_t textBarColour = kControlSystemColour;  // over the bar
    int textAlign = kAlignCentre;

    // PBM_SETRANGE, PBM_SETPOS and PBM_SHOWPERCENT, as window messages deliver them (a worker
    // thread's blocking send runs this on the bar's thread); returns the previous value.
    intptr_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);

    // Returns the previous range (maximum in the high word, minimum in the low word).
    intptr_t SetRange(int minimum, int maximum);
    // Clamps to the range and repaints at once; returns the previous position.
    int SetPos(int position);
    bool SetShowPercent(bool on);
    void SetStep(int step) { step_ = step; }
    int StepIt();

    int Pos() const { return pos_; }
    int Minimum() const { return min_; }
    int Maximum() const { return max_; }
    bool ShowPercent() const { return showPercent_; }

    void SetText(const QString& text);
    QString Text() const { return text_; }
    // The text drawn on the bar: the text followed by the percentage when that is on.
    QString BarText() const;
    // Pixels of the bar's filled part inside the frame.
    int BarWidth() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QRect Inner() const;
    double Fraction() const;

    bool showPercent_ = true;
    int pos_ = 0;
    int step_ = 10;
    int min_ = 0;
    int max_ = 100;
    QString text_;
};
