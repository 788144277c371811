// Windows of the framework: CWnd with message maps and Win16 message
// routing, the MDI frame and MDI child windows. Host windows are Qt widgets
// behind an opaque implementation; program code sees only these classes.
//
// A message sent to a window goes to its virtual WindowProc; the default
// WindowProc looks the message up in the chain of message maps (most derived
// first) and calls the handler, or falls back to DefWindowProc. Host events
// become messages: a close request is WM_CLOSE, a resize WM_SIZE, painting
// WM_PAINT, mouse and keys are posted to the application's queue first so
// that PeekMessage can see them, and menus send WM_INITMENU and WM_COMMAND.
#pragma once

#include "menu.h"
#include "winbase.h"

#include <memory>
#include <string>
#include <vector>

namespace orv::win {

struct WndImpl;
class CMDIChildWnd;

struct MessageMapEntry {
    UINT message;
    LRESULT (*handler)(CWnd& wnd, WPARAM wParam, LPARAM lParam);
};

struct MessageMap {
    const MessageMap* base;
    std::vector<MessageMapEntry> entries;
};

class CWnd {
public:
    CWnd();
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    void PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    // A plain child window of `parent`'s client area.
    bool CreateChild(CWnd* parent, const RECT& rect);
    bool DestroyWindow();
    bool IsWindow() const;

    void ShowWindow(int command);
    bool IsIconic() const;
    bool IsZoomed() const;
    bool IsWindowVisible() const;
    // Screen coordinates of the whole window.
    RECT GetWindowRect() const;
    // Client area, (0, 0) at its top left.
    RECT GetClientRect() const;
    // Position relative to the parent's client area (top level: the screen).
    void MoveWindow(int x, int y, int width, int height, bool repaint = true);
    void SetWindowPos(int x, int y, int width, int height, UINT flags);
    void SetWindowText(const std::string& text);
    std::string GetWindowText() const;
    void Invalidate();
    void SetFocus();
    CWnd* GetParent() const { return parent_; }
    CWnd* GetOwner() const { return owner_; }
    void SetOwner(CWnd* owner) { owner_ = owner; }

    // Whether `wnd` is a window object that still exists.
    static bool IsLive(const CWnd* wnd);

    WndImpl* impl() const { return impl_.get(); }

protected:
    virtual const MessageMap* GetMessageMap() const;
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Called after the host window is gone; MDI children delete themselves.
    virtual void PostNcDestroy() {}
    // Hands the message being processed to DefWindowProc.
    LRESULT Default();

    void setParent(CWnd* parent) { parent_ = parent; }
    void destroyed();  // host window gone: WM_DESTROY sent, PostNcDestroy

    friend struct WndImpl;

private:
    std::unique_ptr<WndImpl> impl_;
    CWnd* parent_ = nullptr;
    CWnd* owner_ = nullptr;
    MSG current_{};
};

class CMDIFrameWnd : public CWnd {
public:
    CMDIFrameWnd();
    ~CMDIFrameWnd() override;

    // Allocate with new: the object deletes itself when its window is
    // destroyed. Creates the top-level window with its menu (a resource id, 0 none) and
    // sends WM_CREATE. Not shown yet.
    bool Create(const std::string& title, int menuId);
    // Makes the MDI client inside the client area; `windowMenu` gets the
    // list of child windows.
    bool CreateClient(CMenu* windowMenu);
    CWnd* MDIClient() const { return client_.get(); }

    bool LoadAccelTable(int id);
    // The command of the accelerator for a key, or 0.
    int TranslateAccelerator(int virtualKey, int modifiers) const;

    CMenu* GetMenu() const { return menu_; }
    void SetMenu(CMenu* menu);
    void SetWindowMenu(CMenu* windowMenu);
    // Shows the current menu data on the host menu bar.
    void DrawMenuBar();

    CMDIChildWnd* MDIGetActive() const;
    // MDI children in Z order, top first.
    std::vector<CMDIChildWnd*> MDIChildren() const;
    void MDICascade();

protected:
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void PostNcDestroy() override;

private:
    friend struct WndImpl;
    std::unique_ptr<CWnd> client_;
    std::unique_ptr<CMenu> ownMenu_;
    CMenu* menu_ = nullptr;
    CMenu* windowMenu_ = nullptr;
    int accelId_ = 0;
};

class CMDIChildWnd : public CWnd {
public:
    // Creates the child inside the frame's MDI client; rect in MDI client
    // coordinates (a zero-sized rect lets the layer choose).
    bool Create(CMDIFrameWnd* frame, const std::string& title, const RECT& rect = RECT{});
    CMDIFrameWnd* GetMDIFrame() const { return frame_; }
    void MDIActivate();
    // The next window below this one among the MDI children, or null.
    CMDIChildWnd* GetNextWindow() const;
    // Rectangle in MDI client coordinates.
    RECT GetRectInClient() const;

protected:
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void PostNcDestroy() override { delete this; }

private:
    CMDIFrameWnd* frame_ = nullptr;
};

}  // namespace orv::win
