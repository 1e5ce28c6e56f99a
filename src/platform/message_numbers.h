#pragma once

#include <cstdint>

#include "platform/win_types.h"

// Window message numbers. Private messages keep the numbers their senders and receivers have
// always used, so posted and sent messages mean the same on every window.
inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_NOTIFY = 0x004E;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT WM_APP = 0x8000;

// Slider positions, posted to the slider's parent: wParam the slider's id, lParam the position.
inline constexpr UINT WM_SLIDER_MOVING = 10449;  // WM_USER + 9425, during a drag
inline constexpr UINT WM_SLIDER_MOVED = 10450;   // WM_USER + 9426, at the release

// Messages the skinned list posts to itself.
inline constexpr UINT WM_LIST_ATTACH_HEADER = 19754;    // 0x4D2A
inline constexpr UINT WM_LIST_FIT_LAST_COLUMN = 19755;  // 0x4D2B

// Progress bar messages answered by the text progress bar.
inline constexpr UINT PBM_SETRANGE = 0x0401;
inline constexpr UINT PBM_SETPOS = 0x0402;
inline constexpr UINT PBM_SHOWPERCENT = 0x046A;

// Notification codes in the high word of a WM_COMMAND's wParam.
inline constexpr uint32_t BN_CLICKED = 0;
inline constexpr uint32_t STN_CLICKED = 0;
inline constexpr uint32_t STN_DBLCLK = 1;
inline constexpr uint32_t CBN_SELCHANGE = 1;
inline constexpr uint32_t EN_CHANGE = 0x0300;

// Notification codes of WM_NOTIFY records (NMHDR::code).
inline constexpr int32_t NM_DBLCLK = -3;
inline constexpr int32_t HDN_ENDTRACK = -307;
inline constexpr int32_t TCN_SELCHANGE = -551;
inline constexpr int32_t UDN_DELTAPOS = -722;
inline constexpr int32_t DTN_DATETIMECHANGE = -759;
