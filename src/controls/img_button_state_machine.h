#pragma once

// State index of an image button; also the index into its picture tables.
enum ImgButtonState : int {
    kImgButtonNormal = 0,
    kImgButtonHover = 1,
    kImgButtonClick = 2,
    kImgButtonDisable = 3,
};

inline constexpr int kImgButtonStateCount = 4;

// The pointer and check logic of an image button, kept apart from the widget so that the
// choice of picture follows one explicit rule. Inputs are what the pointer did; the output is
// the state to draw and whether a press completed as a click.
class ImgButtonStateMachine {
public:
    explicit ImgButtonStateMachine(bool checkStyle) : checkStyle_(checkStyle) {}

    bool CheckStyle() const { return checkStyle_; }
    bool Checked() const { return checked_; }
    bool Hover() const { return hover_; }
    bool Pressed() const { return pressed_; }
    bool Down() const { return down_; }

    // Only a check button keeps a check state; returns whether anything changed.
    bool SetChecked(bool checked);

    void PointerEntered() { hover_ = true; }
    void PointerLeft();
    // A move reports whether the pointer is still over the button; outside it the hover ends
    // (this happens while the press holds the pointer) and a held press is shown released.
    void PointerMoved(bool inside);
    void Press();
    // Returns true when the release completes a click; a check button has then already
    // inverted its check state, so whoever hears of the click sees the new state.
    bool Release(bool inside);
    // A press that ends without a release (focus lost, window hidden) clicks nothing.
    void Cancel();

    // First match wins: checked, pressed, hover, disabled, normal. Hover is tested before
    // disabled on purpose: a button disabled under the pointer keeps its hover picture.
    ImgButtonState StateFor(bool enabled) const;

private:
    bool checkStyle_;
    bool checked_ = false;
    bool hover_ = false;
    bool down_ = false;     // a press is held
    bool pressed_ = false;  // the held press is over the button
};
