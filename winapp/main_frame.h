// The main frame: menu 1000 and accelerators 1000, the info bar above the
// MDI client, the routing of commands between the active document and the
// frame, menu enabling, Cascade, About, and activation checks.
#pragma once

#include "shell_state.h"
#include "win/wnd.h"

namespace orv::winapp {

class ShellDocument;

class CMainFrame : public win::CMDIFrameWnd {
public:
    CMainFrame();
    ~CMainFrame() override;

    // Creates the window ("ORV-Windows", menu 1000) and the frame's parts.
    bool Build();

    win::LRESULT WindowProc(win::UINT message, win::WPARAM wParam, win::LPARAM lParam) override;
    virtual void EnableFrameCommands();
    virtual bool DoFrameCommand(int id);
    bool QueryCloseDocuments();

    win::CMenu& FrameMenu() { return frameMenu_; }

    static constexpr win::UINT kDigitizeTrackMessage = win::WM_USER + 9;

protected:
    const win::MessageMap* GetMessageMap() const override;

private:
    static const win::MessageMap messageMap_;

    win::LRESULT OnCreate();
    void OnInitMenu();
    void OnSize(win::WPARAM type, int cx, int cy);
    win::LRESULT OnQueryEndSession();
    void OnClose();
    void OnActivateApp(bool active);
    void OnDigitizeTrack(win::WPARAM index, win::LPARAM trackList);

    bool Cascade();
    void About();
    void New();
    void Open();
    void Digitize();
    void CloseActive();

    win::CMenu frameMenu_;
    bool partsMade_ = false;
};

ShellDocument* ActiveDocument();
ShellDocument* DocumentOf(win::CMDIChildWnd* window);
size_t DocumentCount();

// Moves a window to (x, y) of the cascade position inside the MDI client,
// then advances the position (back to the start after the twelfth).
void CascadeStep(win::CMDIChildWnd& window, CascadePosition& position);
// The rectangle a placed window gets: `wanted` cut to the client area inset
// by the position's x and y; unchanged when it lies wholly inside.
win::RECT PlacementRect(const win::RECT& wanted, const win::RECT& client, const CascadePosition& position);
void PlaceDocumentWindow(win::CMDIChildWnd& window, const win::RECT& wanted, const CascadePosition& position);

// Whether 1024 bytes can still be taken from the local heap.
bool MemoryProbe();

// The About box's version text: string 1007 and " -S" or " -F".
std::string VersionText(bool secondVariant);

}  // namespace orv::winapp
