// Win16-style basic types, message numbers and flags used by the program.
// Qt-free: program code includes this layer's headers, never Qt.
#pragma once

#include "win/res/vkeys.h"
#include "win/kernel/system.h"

#include <cstdint>

namespace orv::win {

using UINT = uint32_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using WPARAM = uint32_t;
using LPARAM = int32_t;
using LRESULT = int32_t;
using BOOL = int;

// A forward declaration is enough because MSG holds only a pointer, so this header does not depend
// on the window class.
class CWnd;

struct POINT {
    int x = 0, y = 0;
};

// Right and bottom lie one past the last pixel, so {10, 20, 110, 70} is 100 wide and 50 high.
// Nothing normalises the corners: a right edge smaller than left gives a negative width.
struct RECT {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool operator==(const RECT&) const = default;
};

// WindowProc fills this by position, as window, message, wParam, lParam, so reordering the fields
// means changing that code too.
struct MSG {
    CWnd* hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

// Both halves are cut to 16 bits before they are joined, so a negative low part cannot spill into
// the high one: MAKELONG(-3, 5) gives 0x0005FFFD. The shift is done unsigned and the result
// becomes a signed LPARAM last.
inline constexpr LPARAM MAKELONG(int lo, int hi)
{
    return static_cast<LPARAM>((static_cast<uint32_t>(hi & 0xFFFF) << 16) | static_cast<uint32_t>(lo & 0xFFFF));
}
// The result runs from 0 to 65535 and carries no sign: the -3 packed in the example above comes
// back as 65533. A reader who expects negative coordinates has to convert through int16_t.
inline constexpr int LOWORD(uint32_t v) { return static_cast<int>(v & 0xFFFF); }
inline constexpr int HIWORD(uint32_t v) { return static_cast<int>((v >> 16) & 0xFFFF); }

// Messages.
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUERYENDSESSION = 0x0011;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_ACTIVATEAPP = 0x001C;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_DRAWITEM = 0x002B;
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_HSCROLL = 0x0114;
inline constexpr UINT WM_VSCROLL = 0x0115;
inline constexpr UINT WM_INITMENU = 0x0116;
// Shares its value with WM_MOUSEMOVE, so the two cannot be separate cases of one switch. Together
// with WM_MOUSELAST it bounds the range 0x0200 to 0x0209, which holds the move and button messages
// below.
inline constexpr UINT WM_MOUSEFIRST = 0x0200;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_RBUTTONUP = 0x0205;
inline constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
inline constexpr UINT WM_MBUTTONDOWN = 0x0207;
inline constexpr UINT WM_MBUTTONUP = 0x0208;
inline constexpr UINT WM_MBUTTONDBLCLK = 0x0209;
inline constexpr UINT WM_MOUSELAST = 0x0209;
inline constexpr UINT WM_MDIACTIVATE = 0x0222;
inline constexpr UINT WM_MDISETMENU = 0x0230;
inline constexpr UINT WM_USER = 0x0400;

// WM_SIZE types.
inline constexpr WPARAM SIZE_RESTORED = 0;
inline constexpr WPARAM SIZE_MINIMIZED = 1;
inline constexpr WPARAM SIZE_MAXIMIZED = 2;

// Mouse key state bits of wParam.
inline constexpr WPARAM MK_LBUTTON = 0x0001;
inline constexpr WPARAM MK_RBUTTON = 0x0002;
inline constexpr WPARAM MK_SHIFT = 0x0004;
inline constexpr WPARAM MK_CONTROL = 0x0008;

// Notification codes (high word of lParam in WM_COMMAND from a control).
inline constexpr int BN_CLICKED = 0;
inline constexpr int CBN_SELCHANGE = 1;
inline constexpr int EN_CHANGE = 0x0300;
// Equal to CBN_SELCHANGE, so a notification code means something only once the kind of control
// that sent it is known.
inline constexpr int LBN_SELCHANGE = 1;
inline constexpr int LBN_DBLCLK = 2;

// Scroll bar notification codes (wParam of WM_HSCROLL and WM_VSCROLL).
inline constexpr int SB_LINEUP = 0;
// The horizontal names reuse the vertical values, so one handler can serve both directions; the
// message tells which bar moved.
inline constexpr int SB_LINELEFT = 0;
inline constexpr int SB_LINEDOWN = 1;
inline constexpr int SB_LINERIGHT = 1;
inline constexpr int SB_PAGEUP = 2;
inline constexpr int SB_PAGELEFT = 2;
inline constexpr int SB_PAGEDOWN = 3;
inline constexpr int SB_PAGERIGHT = 3;
inline constexpr int SB_THUMBPOSITION = 4;
inline constexpr int SB_THUMBTRACK = 5;
inline constexpr int SB_TOP = 6;
inline constexpr int SB_BOTTOM = 7;
inline constexpr int SB_ENDSCROLL = 8;

// Button states.
inline constexpr int BST_UNCHECKED = 0;
inline constexpr int BST_CHECKED = 1;

// Owner drawing: what to draw and the item's state.
inline constexpr UINT ODA_DRAWENTIRE = 0x0001;
inline constexpr UINT ODA_FOCUS = 0x0004;
// Has the same value as ODA_FOCUS but belongs to the item state, not the drawing action, so the
// two sets must not be mixed in one field.
inline constexpr UINT ODS_DISABLED = 0x0004;
inline constexpr UINT ODS_FOCUS = 0x0010;

// Dialog results and button ids.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

// Menu flags.
inline constexpr UINT MF_ENABLED = 0x0000;
// MF_ENABLED is zero and cannot be tested with a mask. An item counts as enabled when neither this
// bit nor MF_DISABLED is set, which is how syncMenuState reads it.
inline constexpr UINT MF_GRAYED = 0x0001;
inline constexpr UINT MF_DISABLED = 0x0002;
inline constexpr UINT MF_BYCOMMAND = 0x0000;
inline constexpr UINT MF_BYPOSITION = 0x0400;
inline constexpr UINT MF_POPUP = 0x0010;
inline constexpr UINT MF_SEPARATOR = 0x0800;

// ShowWindow.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWMAXIMIZED = 3;
inline constexpr int SW_SHOW = 5;

// SetWindowPos flags.
inline constexpr UINT SWP_NOSIZE = 0x0001;
// These flags switch a step off, so passing 0 to SetWindowPos both moves and resizes.
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_NOREDRAW = 0x0008;
inline constexpr UINT SWP_NOACTIVATE = 0x0010;

// PeekMessage.
inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;

// Message box styles and results.
inline constexpr UINT MB_OK = 0x0000;
inline constexpr UINT MB_OKCANCEL = 0x0001;
inline constexpr UINT MB_YESNO = 0x0004;
inline constexpr UINT MB_ICONHAND = 0x0010;
// The icon styles are values of one field, not independent bits: MB_ICONEXCLAMATION (0x30) equals
// MB_ICONHAND | MB_ICONQUESTION. Mask with 0x00F0 and compare instead of testing a single bit.
inline constexpr UINT MB_ICONQUESTION = 0x0020;
inline constexpr UINT MB_ICONEXCLAMATION = 0x0030;
inline constexpr UINT MB_ICONASTERISK = 0x0040;
inline constexpr UINT MB_SYSTEMMODAL = 0x1000;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// Predefined icons and cursors.
inline constexpr int IDI_APPLICATION = 32512;
inline constexpr int IDI_HAND = 32513;
inline constexpr int IDI_QUESTION = 32514;
inline constexpr int IDI_EXCLAMATION = 32515;
inline constexpr int IDI_ASTERISK = 32516;
// Cursor ids overlap the icon ids, so 32513 is either IDI_HAND or IDC_IBEAM depending on which
// kind is being loaded.
inline constexpr int IDC_ARROW = 32512;
inline constexpr int IDC_IBEAM = 32513;
inline constexpr int IDC_WAIT = 32514;
inline constexpr int IDC_CROSS = 32515;

// System metrics.
inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;

}  // namespace orv::win
