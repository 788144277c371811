/*
 * Holds the emulated key states, the beep count and the current cursor as process-wide state, and
 * builds cursors and message boxes on Qt and the dialog classes. Cursor handles point into static
 * maps and so stay valid while the program runs. The two key-code converters at the end work as a
 * pair, the second searching through the first. None of the state is locked.
 */
#include "user.h"

#include "clock/clock.h"
#include "app.h"
#include "automation.h"
#include "dialog.h"
#include "gdi.h"
#include "images.h"
#include "win/res/resource_script.h"
#include "wnd_impl.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>

#include <array>
#include <map>

namespace orv::win {

// A handle is the address of one of these; the id travels with the cursor so that CursorId and
// SetCursor can tell which one it is.
struct CursorRes {
    int id = 0;
    QCursor cursor;
};

namespace {

std::array<bool, 256>& keys()
{
    static std::array<bool, 256> down{};
    return down;
}

int beeps = 0;
HCURSOR currentCursor = nullptr;

HCURSOR standardCursor(int idc)
{
    // Adding to a std::map leaves existing elements where they are, so handles given out earlier
    // stay good.
    static std::map<int, CursorRes> cursors;
    auto it = cursors.find(idc);
    if (it == cursors.end()) {
        Qt::CursorShape shape = Qt::ArrowCursor;
        switch (idc) {
        case IDC_WAIT: shape = Qt::WaitCursor; break;
        case IDC_IBEAM: shape = Qt::IBeamCursor; break;
        case IDC_CROSS: shape = Qt::CrossCursor; break;
        default: break;
        }
        // An idc outside the switch gets the arrow shape but keeps its own id.
        it = cursors.emplace(idc, CursorRes{idc, QCursor(shape)}).first;
    }
    return &it->second;
}

}  // namespace

DWORD GetTickCount() { return clock::current().tickCountMs(); }

int16_t GetKeyState(int virtualKey)
{
    if (virtualKey < 0 || virtualKey > 255)
        return 0;
    // Only the high bit is reported; the low bit, which Windows uses for the toggle state, stays
    // 0.
    return keys()[static_cast<size_t>(virtualKey)] ? static_cast<int16_t>(0x8000) : 0;
}

int16_t GetAsyncKeyState(int virtualKey) { return GetKeyState(virtualKey); }

void SetKeyDown(int virtualKey, bool down)
{
    if (virtualKey >= 0 && virtualKey <= 255)
        keys()[static_cast<size_t>(virtualKey)] = down;
}

void MessageBeep(UINT)
{
    // Counted before the check, so the count also rises when there is no Qt application to sound
    // the bell.
    ++beeps;
    if (QCoreApplication::instance())
        QApplication::beep();
}

int BeepCount() { return beeps; }

bool LoadString(int id, std::string& out)
{
    const std::string* s = res::builtin().string(id);
    // A missing id leaves out as it was.
    if (!s)
        return false;
    out = *s;
    return true;
}

std::string LoadStringOr(int id, const std::string& fallback)
{
    std::string s;
    return LoadString(id, s) ? s : fallback;
}

HCURSOR LoadCursor(int id)
{
    // Kept apart from the map in standardCursor, so a resource id that equals an IDC_ value cannot
    // fetch the wrong cursor.
    static std::map<int, CursorRes> cursors;
    if (const auto it = cursors.find(id); it != cursors.end())
        return &it->second;
    const res::Image* img = res::builtin().image(res::Image::Kind::Cursor, id);
    if (!img)
        return nullptr;
    // The pixmap and cursor below need the Qt application to exist.
    EnsureHostApplication();
    const QPixmap pm = QPixmap::fromImage(renderImage(*img));
    return &cursors.emplace(id, CursorRes{id, QCursor(pm, img->hotX, img->hotY)}).first->second;
}

HCURSOR LoadStandardCursor(int idc) { return standardCursor(idc); }

HCURSOR SetCursor(HCURSOR cursor)
{
    const HCURSOR previous = currentCursor;
    currentCursor = cursor;
    if (QGuiApplication::instance()) {
        // Qt stacks override cursors, so the stack is emptied first; otherwise each call would add
        // a layer and an old shape could come back later.
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
        // Null and the arrow set no override, which lets each widget show its own cursor.
        // GetCursor still returns the handle that was passed.
        if (cursor && cursor->id != IDC_ARROW)
            QGuiApplication::setOverrideCursor(cursor->cursor);
    }
    return previous;
}

HCURSOR GetCursor() { return currentCursor; }

int CursorId(HCURSOR cursor) { return cursor ? cursor->id : 0; }

int GetSystemMetrics(int index)
{
    switch (index) {
    case SM_CXSCREEN: return Screen().width;
    case SM_CYSCREEN: return Screen().height;
    default: return 0;
    }
}

int MessageBox(CWnd* owner, const std::string& text, const std::string& caption, UINT style)
{
    res::DialogTemplate t;
    t.id = kMessageBoxId;
    t.caption = caption;
    // The style packs two choices: the bits under 0xF0 name the icon and those under 0x0F the
    // buttons, so MB_YESNO | MB_ICONQUESTION sets both.
    const int iconBits = static_cast<int>(style & 0xF0);
    const int icon = iconBits == MB_ICONHAND          ? IDI_HAND
                     : iconBits == MB_ICONQUESTION    ? IDI_QUESTION
                     : iconBits == MB_ICONEXCLAMATION ? IDI_EXCLAMATION
                     : iconBits == MB_ICONASTERISK    ? IDI_ASTERISK
                                                      : 0;
    const int textX = icon ? 56 : 16;
    // Estimates 7 pixels for each byte of text. "Keep?" needs 35, is raised to 200, and with an
    // icon the box is 56 + 200 + 16 = 272 wide.
    const int textW = std::max(200, static_cast<int>(text.size()) * 7);
    t.w = textX + textW + 16;
    t.h = 96;
    if (icon)
        t.controls.push_back({res::Control::Kind::Icon, 999, 12, 12, 32, 32, ""});
    t.controls.push_back({res::Control::Kind::Text, 100, textX, 16, textW, 32, text});
    std::vector<std::pair<int, std::string>> buttons;
    switch (style & 0x0F) {
    case MB_OKCANCEL: buttons = {{IDOK, "OK"}, {IDCANCEL, "Cancel"}}; break;
    case MB_YESNO: buttons = {{IDYES, "&Yes"}, {IDNO, "&No"}}; break;
    default: buttons = {{IDOK, "OK"}}; break;
    }
    // Each button takes 88 pixels, 80 for itself and 8 for the gap, so the row starts 44 per
    // button left of the centre. In a box 272 wide, two buttons start at 48 and 136.
    int x = t.w / 2 - static_cast<int>(buttons.size()) * 44;
    for (size_t i = 0; i < buttons.size(); ++i, x += 88)
        t.controls.push_back({i == 0 ? res::Control::Kind::DefaultButton : res::Control::Kind::Button,
                              buttons[i].first, x, 60, 80, 24, buttons[i].second});

    class Box : public CModalDialog {
    public:
        Box(const res::DialogTemplate& tmpl, CWnd* parent, int iconId) : CModalDialog(tmpl, parent), icon_(iconId) {}

    protected:
        bool OnInitDialog() override
        {
            // 999 is the id given to the icon control in the template above; that control exists
            // only when there is an icon.
            if (icon_)
                SetDlgItemIcon(999, icon_);
            return true;
        }
        bool OnCommand(int id, int notify) override
        {
            // The id of the clicked button becomes the result of DoModal, and so of MessageBox.
            if (notify == BN_CLICKED) {
                EndDialog(id);
                return true;
            }
            return CModalDialog::OnCommand(id, notify);
        }

    private:
        int icon_;
    };
    Box box(t, owner, icon);
    return box.DoModal();
}

// Gives 0 for a key without a code here. Return and the keypad's Enter share VK_RETURN, so the way
// back cannot tell them apart.
int virtualKeyOfQtKey(int qtKey)
{
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12)
        return VK_F1 + (qtKey - Qt::Key_F1);
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
        return qtKey;  // the same codes as the virtual keys
    switch (qtKey) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab: return VK_TAB;
    case Qt::Key_Clear: return VK_CLEAR;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    default: return 0;
    }
}

int qtKeyOfVirtualKey(int vk)
{
    // F1 to F12 are consecutive in both sets, so only the offset counts: VK_F1 + 4 gives Key_F5.
    if (vk >= VK_F1 && vk < VK_F1 + 12)
        return Qt::Key_F1 + (vk - VK_F1);
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9'))
        return vk;
    // Finds the Qt key that virtualKeyOfQtKey turns into vk, which keeps both directions on one
    // table. A key added to that switch must be listed here too, or it converts one way only.
    // Key_Enter is left out because Key_Return already stands for VK_RETURN.
    for (int k : {Qt::Key_Backspace, Qt::Key_Tab, Qt::Key_Clear, Qt::Key_Return, Qt::Key_Shift, Qt::Key_Control,
                  Qt::Key_Alt, Qt::Key_Escape, Qt::Key_Space, Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_End,
                  Qt::Key_Home, Qt::Key_Left, Qt::Key_Up, Qt::Key_Right, Qt::Key_Down, Qt::Key_Insert,
                  Qt::Key_Delete})
        if (virtualKeyOfQtKey(k) == vk)
            return k;
    return 0;
}

}  // namespace orv::win
