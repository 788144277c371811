/*
 * Runs the main window: it builds the frame, sends menu commands either to the active document or
 * to its own handlers, and answers size, close and activation messages. Commands 100 to 198 enter
 * through WindowProc, which asks the active document, or DoFrameCommand when there is none. Work
 * on files and captures is handed to the hosts in seams(); a host may be absent, so its pointer is
 * tested before use. State that outlives a call, such as the cascade position, the settle flag and
 * the closing flag, sits in the one ShellState that shell() returns. Errors are reported in
 * DoFrameCommand and OnDigitizeTrack, and what they cannot report is thrown on.
 */
#include "main_frame.h"

#include "alerts.h"
#include "colour_tables.h"
#include "prefs.h"
#include "seams.h"
#include "setup_dialog.h"
#include "win/app.h"
#include "win/kernel/global_memory.h"
#include "win/system.h"
#include "win/user.h"

#include <algorithm>
#include <cctype>

namespace orv::winapp {

using namespace win;

// The state is built on the first call and shared by all callers, who get a reference and so
// change it in place.
ShellState& shell()
{
    static ShellState s;
    return s;
}

ShellSeams& seams()
{
    static ShellSeams s;
    return s;
}

ShellDocument* ActiveDocument()
{
    DocumentList* list = seams().documents.get();
    return list ? list->Active() : nullptr;
}

// Matches by the address of the window object. A null window or a missing document list gives
// null, so callers can pass the result of MDIGetActive unchecked.
ShellDocument* DocumentOf(CMDIChildWnd* window)
{
    DocumentList* list = seams().documents.get();
    for (size_t i = 0; list && window && i < list->Count(); ++i)
        if (&list->At(i)->Window() == window)
            return list->At(i);
    return nullptr;
}

size_t DocumentCount() { return seams().documents ? seams().documents->Count() : 0; }

void CascadeStep(CMDIChildWnd& window, CascadePosition& p)
{
    // SWP_NOSIZE makes the two zero sizes count for nothing; only the place changes.
    window.SetWindowPos(p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    // The window is placed before the position moves on, so p always holds the place of the next
    // window: after one at (16, 28) comes (24, 42). The call that finds count at 12 still uses the
    // current place and only then resets.
    if (p.count < 12) {
        ++p.count;
        p.x += 8;
        p.y += 14;
    } else {
        p = CascadePosition{};
    }
}

RECT PlacementRect(const RECT& wanted, const RECT& client, const CascadePosition& p)
{
    // The inset applies on all four sides. With a client area of 640 x 400 and a position of (16,
    // 28), allowed is (16, 28, 624, 372), and a wanted (0, 0, 700, 300) becomes (16, 28, 624,
    // 300).
    const RECT allowed{client.left + p.x, client.top + p.y, client.right - p.x, client.bottom - p.y};
    if (wanted.left >= allowed.left && wanted.top >= allowed.top && wanted.right <= allowed.right &&
        wanted.bottom <= allowed.bottom)
        return wanted;
    RECT r{std::max(wanted.left, allowed.left), std::max(wanted.top, allowed.top),
           std::min(wanted.right, allowed.right), std::min(wanted.bottom, allowed.bottom)};
    // A wanted rectangle wholly outside the allowed area would come out inverted. With left 700
    // and an allowed right of 624, right is raised to 700, so the width is 0 and not negative.
    if (r.right < r.left)
        r.right = r.left;
    if (r.bottom < r.top)
        r.bottom = r.top;
    return r;
}

// Without a frame or an MDI client there is nothing to measure against, and the window stays where
// it is. The position is only read here; CascadeStep is what advances it.
void PlaceDocumentWindow(CMDIChildWnd& window, const RECT& wanted, const CascadePosition& position)
{
    CMDIFrameWnd* frame = window.GetMDIFrame();
    if (!frame || !frame->MDIClient())
        return;
    const RECT r = PlacementRect(wanted, frame->MDIClient()->GetClientRect(), position);
    window.SetWindowPos(r.left, r.top, r.width(), r.height(), SWP_NOZORDER);
}

// Takes the block and gives it back at once, so a true result reserves nothing for later. Only a
// memory exception counts as "no".
bool MemoryProbe()
{
    try {
        void* p = LocalNew(1024);
        LocalDelete(p);
        return true;
    } catch (const CMemoryException&) {
        return false;
    }
}

std::string VersionText(bool secondVariant) { return LoadStringOr(1007, "1.1") + (secondVariant ? " -S" : " -F"); }

// ---- About ----

namespace {

class CAboutDialog : public CModalDialog {
public:
    explicit CAboutDialog(CWnd* owner) : CModalDialog(432, owner) {}

protected:
    bool OnInitDialog() override
    {
        SetDlgItemBitmap(900, 1100);
        SetDlgItemBitmap(901, 1101);
        const CardProbe* card = seams().card.get();
        // With no card object the text gets the " -F" ending, the same as for a card that is not
        // the second variant.
        SetDlgItemText(902, LoadStringOr(1006, "Version:") + " " + VersionText(card && card->SecondVariant()));
        return true;
    }
};

}  // namespace

// ---- CMainFrame ----

CMainFrame::CMainFrame() = default;

// partsMade_ is set only after Build has called CreateFrameParts, so a frame whose window was
// never made does not destroy parts it never had. The display host must still be in seams() at
// this point for the parts to be released.
CMainFrame::~CMainFrame()
{
    if (partsMade_ && seams().display)
        seams().display->DestroyFrameParts();
}

bool CMainFrame::Build()
{
    const std::string title = LoadStringOr(1, "ORV-Windows");
    LoadAccelTable(1000);
    if (!Create(title, 0))
        return false;
    if (DisplayHost* d = seams().display.get()) {
        d->CreateFrameParts();
        partsMade_ = true;
    }
    return true;
}

// Each entry casts the window to CMainFrame, which holds because this private map is handed out
// only by CMainFrame's own GetMessageMap. OnClose and OnActivateApp call Default themselves when
// the standard processing should follow; a handler added here must decide that for itself too.
const MessageMap CMainFrame::messageMap_ = {
    nullptr,
    {
        {WM_CREATE, [](CWnd& w, WPARAM, LPARAM) { return static_cast<CMainFrame&>(w).OnCreate(); }},
        {WM_INITMENU, [](CWnd& w, WPARAM, LPARAM) -> LRESULT { static_cast<CMainFrame&>(w).OnInitMenu(); return 0; }},
        {WM_SIZE,
         [](CWnd& w, WPARAM t, LPARAM l) -> LRESULT {
             static_cast<CMainFrame&>(w).OnSize(t, LOWORD(static_cast<uint32_t>(l)), HIWORD(static_cast<uint32_t>(l)));
             return 0;
         }},
        {WM_QUERYENDSESSION, [](CWnd& w, WPARAM, LPARAM) { return static_cast<CMainFrame&>(w).OnQueryEndSession(); }},
        {WM_CLOSE, [](CWnd& w, WPARAM, LPARAM) -> LRESULT { static_cast<CMainFrame&>(w).OnClose(); return 0; }},
        {WM_ACTIVATEAPP,
         [](CWnd& w, WPARAM a, LPARAM) -> LRESULT { static_cast<CMainFrame&>(w).OnActivateApp(a != 0); return 0; }},
        {CMainFrame::kDigitizeTrackMessage,
         [](CWnd& w, WPARAM i, LPARAM l) -> LRESULT { static_cast<CMainFrame&>(w).OnDigitizeTrack(i, l); return 0; }},
    },
};

const MessageMap* CMainFrame::GetMessageMap() const { return &messageMap_; }

// The menu must be loaded first, since its submenu 3 is passed both to the MDI client and to
// SetWindowMenu. Returning 0 lets the creation of the window go on.
LRESULT CMainFrame::OnCreate()
{
    frameMenu_.LoadMenu(1000);
    CreateClient(frameMenu_.GetSubMenu(3));
    SetMenu(&frameMenu_);
    SetWindowMenu(frameMenu_.GetSubMenu(3));
    DrawMenuBar();
    if (InfoBarHost* bar = seams().infoBar.get())
        bar->Create(this);
    return 0;
}

// The bar keeps its own height and takes the full width; the client gets the rest. For 640 x 400
// and a bar of 20, the client is placed at (0, 20) with size 640 x 380. Without a bar the height
// is 0 and the client fills the frame. A minimized frame is left alone, as its size says nothing
// about the layout.
void CMainFrame::OnSize(WPARAM type, int cx, int cy)
{
    if (type == SIZE_MINIMIZED)
        return;
    InfoBarHost* bar = seams().infoBar.get();
    CWnd* barWnd = bar ? bar->Window() : nullptr;
    const int h = barWnd ? barWnd->GetWindowRect().height() : 0;
    if (barWnd)
        barWnd->SetWindowPos(0, 0, cx, h, SWP_NOZORDER | SWP_NOACTIVATE);
    if (CWnd* client = MDIClient())
        client->SetWindowPos(0, h, cx, cy - h, SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CMainFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND && wParam >= 100 && wParam <= 198) {
        try {
            const int id = static_cast<int>(wParam);
            ShellDocument* doc = ActiveDocument();
            // With an active document only that document is asked here, not the frame. A false
            // result, like an exception, lets the command fall through to the base class.
            if (doc ? doc->DoDocumentCommand(id) : DoFrameCommand(id))
                return 1;
        } catch (const CException&) {
            // Dropped; the command goes on to the default processing.
        }
    }
    return CMDIFrameWnd::WindowProc(message, wParam, lParam);
}

bool CMainFrame::DoFrameCommand(int id)
{
    try {
        switch (id) {
        case 111: New(); return true;
        case 112: Open(); return true;
        case 113: CloseActive(); return true;
        case 117:
            // The documents are asked here because DestroyWindow sends no WM_CLOSE, so OnClose
            // would not do it.
            if (QueryCloseDocuments())
                DestroyWindow();
            return true;
        case 154: ShowSetupDialog(shell().prefs, SetupMode::Menu, this); return true;
        case 159: return Cascade();
        case 160: About(); return true;
        case 172: Digitize(); return true;
        default:
            // An id in the range without a case beeps and counts as handled, so false is returned
            // only for ids outside 100 to 198.
            if (id >= 100 && id <= 198) {
                MessageBeep(0);
                return true;
            }
            return false;
        }
    } catch (const CException& e) {
        // Command 172 is reported from the digitizing table, the others from the general one. An
        // exception that ReportException does not take is thrown on; when the call came from
        // WindowProc, it is dropped there.
        if (!ReportException(e, id == 172 ? ReportTable::Digitize : ReportTable::General, this))
            throw;
        return true;
    }
}

// Goes by the active MDI window and looks up its document. A window that belongs to neither an
// image nor a thumbnail document is not closed by this command.
void CMainFrame::CloseActive()
{
    ShellDocument* doc = DocumentOf(MDIGetActive());
    if (doc && (doc->IsImageDocument() || doc->IsThumbnailDocument()))
        doc->Window().DestroyWindow();
}

// The order matters: the ranges are grayed first, then the document enables what it supports, and
// the frame sets its own items last so that its rules win. Item 154 is grayed here and enabled
// again by EnableFrameCommands.
void CMainFrame::OnInitMenu()
{
    if (IsIconic())
        return;
    CMenu& m = frameMenu_;
    const auto gray = [&m](int first, int last) {
        for (int id = first; id <= last; ++id)
            m.EnableMenuItem(static_cast<UINT>(id), MF_DISABLED | MF_GRAYED);
    };
    gray(113, 116);
    gray(120, 125);
    gray(130, 141);
    gray(150, 153);
    gray(154, 154);
    if (ShellDocument* doc = ActiveDocument())
        doc->EnableDocumentCommands();
    EnableFrameCommands();
    DrawMenuBar();
}

void CMainFrame::EnableFrameCommands()
{
    CMenu& m = frameMenu_;
    const size_t n = DocumentCount();
    // The count is taken before the new document exists: with 8 open a ninth can still be made,
    // and with 9 the items go gray. OnDigitizeTrack keeps the same limit.
    const UINT openState = n <= 8 ? MF_ENABLED : MF_DISABLED | MF_GRAYED;
    m.EnableMenuItem(154, MF_ENABLED);
    m.EnableMenuItem(111, openState);
    m.EnableMenuItem(112, openState);
    m.EnableMenuItem(159, n >= 2 ? MF_ENABLED : MF_DISABLED | MF_GRAYED);
}

bool CMainFrame::Cascade()
{
    CascadePosition& p = shell().cascade;
    // p refers to the shared position, so the reset and the steps below remain in force after this
    // command.
    p = CascadePosition{};
    DocumentList* list = seams().documents.get();
    if (!list)
        return true;
    // Runs from the last document to the first. The test comes before the decrement, so the
    // unsigned index stops at 0 without wrapping; three documents give 2, 1, 0. Iconic windows and
    // other document kinds take no cascade place.
    for (size_t i = list->Count(); i-- > 0;) {
        ShellDocument* doc = list->At(i);
        if (doc->IsImageDocument() && !doc->Window().IsIconic())
            CascadeStep(doc->Window(), p);
    }
    return true;
}

void CMainFrame::About()
{
    ShellDocument* doc = ActiveDocument();
    CAboutDialog d(doc ? static_cast<CWnd*>(&doc->Window()) : this);
    d.DoModal();
}

void CMainFrame::New()
{
    if (DocumentCommands* c = seams().commands.get())
        c->NewImage();
}

// Memory is probed before the file dialog, so the user does not choose a file in vain. The
// extension alone decides the route: ".TUM" opens thumbnails, the three image types open an image,
// and anything else gets alert 3007. A cancelled dialog ends the command without a message.
void CMainFrame::Open()
{
    if (!MemoryProbe()) {
        AlertExclamation(4032, this);
        return;
    }
    DocumentCommands* c = seams().commands.get();
    if (!c)
        return;
    const auto path = c->ChooseOpenFile(LoadStringOr(53, ""), LoadStringOr(54, ""));
    if (!path)
        return;
    const size_t slash = path->find_last_of("/\\");
    const std::string file = slash == std::string::npos ? *path : path->substr(slash + 1);
    // The dot is sought in the file name only, so one in a directory name is not taken for an
    // extension. "C:\PICS\a.b.tif" gives the file "a.b.tif" and the extension ".TIF".
    const size_t dot = file.rfind('.');
    std::string ext = dot == std::string::npos ? std::string() : file.substr(dot);
    // The unsigned char parameter matters: toupper is undefined for negative values, which
    // accented letters can have as plain char.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char ch) { return std::toupper(ch); });
    if (ext != ".TIF" && ext != ".TUM" && ext != ".BMP" && ext != ".JPG") {
        AlertExclamation(3007, this);
        return;
    }
    if (ext == ".TUM") {
        try {
            c->OpenThumbnails(*path);
        } catch (const COrvException& e) {
            // Only the two "not an image" codes get alert 4025; others go on to DoFrameCommand's
            // report.
            if (e.m_code != kErrNotImage && e.m_code != kErrNotImage2)
                throw;
            AlertExclamation(4025, this);
        }
        return;
    }
    // A name without a dot was refused above, so dot is a real index here. The path goes on as
    // chosen, while the name carries the upper-case extension: "a.b.tif" becomes "a.b.TIF".
    c->OpenImage(*path, file.substr(0, dot) + ext);
}

namespace {
// Clicks made while the capture ran are not meant for the new window.
void dropQueuedMouseMessages()
{
    MSG m;
    while (PeekMessage(m, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {
    }
}
}  // namespace

void CMainFrame::Digitize()
{
    // GetAsyncKeyState sets the top bit while a key is down, which makes the result negative.
    // Holding Ctrl therefore turns settle off, and the choice stays in shell() for later captures
    // started by OnDigitizeTrack.
    const bool ctrl = GetAsyncKeyState(VK_CONTROL) < 0;
    shell().settle = !ctrl;
    if (DocumentCommands* c = seams().commands.get()) {
        c->DigitizeNew(std::nullopt, shell().settle);
        dropQueuedMouseMessages();
    }
}

// This arrives as a message and not as a menu command, so it must check the document limit itself
// and catch its own errors. Nothing happens when the thumbnail yields no track.
void CMainFrame::OnDigitizeTrack(WPARAM index, LPARAM trackList)
{
    if (DocumentCount() > 8)
        return;
    DocumentCommands* c = seams().commands.get();
    if (!c)
        return;
    try {
        const auto track = c->TrackOfThumbnail(static_cast<int>(index), trackList);
        if (track) {
            c->DigitizeNew(track, shell().settle);
            dropQueuedMouseMessages();
        }
    } catch (const CException& e) {
        if (!ReportException(e, ReportTable::Digitize, this))
            throw;
    }
}

// Only asks and closes nothing. Children that have an owner are skipped, and the first one to
// answer 0 ends the round, so later windows are not asked.
bool CMainFrame::QueryCloseDocuments()
{
    for (CMDIChildWnd* child : MDIChildren()) {
        if (child->GetOwner())
            continue;
        if (child->SendMessage(WM_QUERYENDSESSION) == 0)
            return false;
    }
    return true;
}

LRESULT CMainFrame::OnQueryEndSession() { return QueryCloseDocuments() ? 1 : 0; }

void CMainFrame::OnClose()
{
    // Set before the question, so that code run by the documents while they answer already sees
    // it.
    shell().closing = true;
    if (QueryCloseDocuments())
        Default();
}

void CMainFrame::OnActivateApp(bool active)
{
    ShellState& s = shell();
    s.inactive = !active;
    if (active) {
        uint32_t available = GetFreeSpace(0);
        if (DisplayHost* d = seams().display.get())
            available += d->ReclaimableBytes();
        // The shift counts blocks of 64 KB, so the limit of 16 is 1 MB: 1,000,000 bytes give 15
        // and raise the alert. Memory the display could give back counts as free.
        if ((available >> 16) < 0x10)
            AlertAsterisk(4024, nullptr);
        // The first activation only sets the flag. Later ones recheck the colour tables for
        // display kind 2 and repaint each document that is not iconic, since other programs may
        // have run in between.
        if (!s.activatedOnce) {
            s.activatedOnce = true;
        } else {
            if (s.displayKind == 2)
                RecheckColourTables(s.displayKind);
            DocumentList* list = seams().documents.get();
            for (size_t i = list ? list->Count() : 0; i-- > 0;) {
                ShellDocument* doc = list->At(i);
                if (doc->Window().IsIconic())
                    continue;
                doc->Window().Invalidate();
                if (doc->IsThumbnailDocument())
                    doc->RedrawThumbnails();
            }
        }
    }
    Default();
}

}  // namespace orv::winapp
