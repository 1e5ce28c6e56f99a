/*
 * Turns presses, moves and releases into clicks and a picture state, keeping the held press
 * (down_) apart from its pressed look (pressed_).
 */
#include "controls/img_button_state_machine.h"

bool ImgButtonStateMachine::SetChecked(bool checked) {
    if (!checkStyle_) {
        return false;
    }
    bool changed = checked_ != checked;
    checked_ = checked;
    return changed;
}

void ImgButtonStateMachine::PointerLeft() {
    hover_ = false;
}

void ImgButtonStateMachine::PointerMoved(bool inside) {
    if (!inside) {
        hover_ = false;
    }
    // down_ stays set outside the button, so moving back in shows the press again.
    if (down_) {
        pressed_ = inside;
    }
}

void ImgButtonStateMachine::Press() {
    down_ = true;
    pressed_ = true;
}

bool ImgButtonStateMachine::Release(bool inside) {
    bool clicked = down_ && inside;
    down_ = false;
    pressed_ = false;
    if (clicked && checkStyle_) {
        checked_ = !checked_;
    }
    return clicked;
}

// The check state is left alone, since only a completed click inverts it.
void ImgButtonStateMachine::Cancel() {
    down_ = false;
    pressed_ = false;
}

ImgButtonState ImgButtonStateMachine::StateFor(bool enabled) const {
    // A checked button keeps this picture even when disabled.
    if (checkStyle_ && checked_) {
        return kImgButtonClick;
    }
    if (pressed_) {
        return kImgButtonClick;
    }
    if (hover_) {
        return kImgButtonHover;
    }
    if (!enabled) {
        return kImgButtonDisable;
    }
    return kImgButtonNormal;
}
