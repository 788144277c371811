/*
 * Starts the application, keeps its source and windows up to date while idle, and shuts it down.
 * InitInstance loads the preferences first, because the frame, card probe and source creation all
 * take settings from them, and then brings up display, card, source and disk window in that order.
 * OnIdle polls the source and recreates it when it asks for that or its attachment state changes.
 * ExitInstance saves and frees the preferences. The hardware and display layers are reached
 * through seams, whose members may be null.
 */
#include "digitizer_app.h"

#include "alerts.h"
#include "colour_tables.h"
#include "platform_checks.h"
#include "prefs.h"
#include "seams.h"
#include "setup_dialog.h"
#include "wait_cursor.h"
#include "win/gdi.h"
#include "win/kernel/global_memory.h"
#include "win/kernel/shell_hooks.h"
#include "win/kernel/system.h"
#include "win/user.h"

#include <filesystem>

namespace orv::winapp {

using namespace win;

int ClassifyScreen()
{
    const int planes = GetScreenCaps(PLANES);
    const int bits = GetScreenCaps(BITSPIXEL);
    if (planes == 4 && bits == 1)
        return 1;
    if (planes == 1 && bits == 8)
        return 2;
    if (planes == 1 && bits == 16)
        return 4;  // 5-6-5: pure red has the top bit of its pixel word set
    if (planes == 1 && bits == 24)
        return 6;  // blue first: the first pixel word of pure red has its top bit clear
    return 0;
}

CDigitizerApp::CDigitizerApp() = default;

CDigitizerApp::~CDigitizerApp()
{
    if (CWnd::IsLive(m_pMainWnd))
        delete m_pMainWnd;
}

// Gives null once the main window has been destroyed, so callers must test the result.
CMainFrame* CDigitizerApp::Frame() const
{
    return CWnd::IsLive(m_pMainWnd) ? dynamic_cast<CMainFrame*>(m_pMainWnd) : nullptr;
}

void CDigitizerApp::deleteStaleBackingFiles()
{
    // Errors go into ec instead of being thrown: an unreadable directory gives an empty loop, and
    // a file that cannot be removed is left behind.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(WindowsDirectory(), ec)) {
        const std::string name = entry.path().filename().string();
        // Eight characters are the four of "~SV_" plus the four of ".TMP", so prefix and suffix
        // cannot overlap.
        if (name.size() >= 8 && name.rfind("~SV_", 0) == 0 && name.substr(name.size() - 4) == ".TMP")
            std::filesystem::remove(entry.path(), ec);
    }
}

bool CDigitizerApp::InitInstance()
{
    ShellState& s = shell();
    if (!RunPlatformChecks())
        return false;
    s.closing = false;
    InitWaitCursor(500);
    // The headless layers (image memory, files, operations) reach the wait
    // cursor and the internal-error box through the kernel's hooks.
    SetWaitCursorHook([] { winapp::StepWaitCursor(); });
    InstallInternalErrorBox();

    // The block stays locked for the whole run, because s.prefs points into it until ExitInstance
    // frees it.
    s.prefsHandle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kPrefsSize);
    s.prefs = static_cast<uint8_t*>(GlobalLock(s.prefsHandle));
    if (!s.prefs)
        return false;
    LoadPreferences(s.prefs);
    // Lets ExitInstance save; a start that fails earlier must not overwrite the stored preferences
    // with zeros.
    prefsLoaded_ = true;

    s.displayKind = seams().display ? seams().display->ClassifyDisplay() : ClassifyScreen();

    auto* frame = new CMainFrame;
    m_pMainWnd = frame;
    if (!frame->Build())
        return false;
    frame->ShowWindow(GetWord(s.prefs, pref::kStartMaximized) ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);

    splash_ = std::make_unique<CModalDialog>(1100, nullptr);
    splash_->CreateModeless();
    splash_->SetDlgItemBitmap(900, 1100);
    splash_->SetDlgItemBitmap(901, 1101);

    deleteStaleBackingFiles();
    if (s.displayKind == 1 || s.displayKind == 2)
        PrepareColourTables(s.displayKind);
    if (DisplayHost* d = seams().display.get())
        d->CreateSharedGdiObjects();

    if (!BringUpCard()) {
        splash_->DestroyModeless();
        return false;
    }
    const int type = GetWord(s.prefs, pref::kSourceKind);
    CreateSource(type, 0);
    if (SourceHost* src = seams().source.get())
        src->CreateTimingObject();
    if (!CreateDiskWindow(type, 0)) {
        splash_->DestroyModeless();
        return false;
    }
    splash_->DestroyModeless();
    return true;
}

// Repeats until a card answers, the user chooses demo mode (button 2) or the setup dialog is left
// without OK, the only case that returns false. The base index is read again on each round, so a
// change to it in the preferences takes effect at once.
bool CDigitizerApp::BringUpCard()
{
    ShellState& s = shell();
    for (;;) {
        CardProbe* card = seams().card.get();
        if (card && card->Probe(GetWord(s.prefs, pref::kBaseIndex)))
            return true;
        if (AlertExclamation(210, nullptr) == 2) {
            s.demo = true;
            return true;
        }
        if (ShowSetupDialog(s.prefs, SetupMode::StartUp, nullptr) != IDOK)
            return false;
    }
}

void CDigitizerApp::CreateSource(int type, int state)
{
    StepWaitCursor();
    if (SourceHost* src = seams().source.get())
        src->CreateSource(type, state, shell().demo);
}

bool CDigitizerApp::CreateDiskWindow(int type, int state)
{
    SourceHost* src = seams().source.get();
    if (!src)
        return true;  // no source layer: the frame runs with an empty MDI client
    StepWaitCursor();
    try {
        return src->CreateDiskWindow(type, state);
    } catch (const CException& e) {
        // An exception without an alert is rethrown. For the others the user sees the alert first,
        // then the disk window and the frame are destroyed, and false makes InitInstance give up.
        const std::optional<int> alert = AlertForDiskWindowException(e);
        if (!alert)
            throw;
        if (*alert == 4013 || *alert == 4014)
            AlertHand(*alert, nullptr);
        else
            AlertExclamation(*alert, nullptr);
        src->DestroyDiskWindow();
        if (CWnd* frame = Frame())
            frame->DestroyWindow();
        return false;
    }
}

bool CDigitizerApp::OnIdle(long count)
{
    CWinApp::OnIdle(count);
    ShellSeams& z = seams();
    if (InfoBarHost* bar = z.infoBar.get()) {
        bar->StepBlink();
        if (z.source && z.source->HasSource())
            bar->SetProtectState(z.source->ProtectState());
    }
    // A file, program or memory error in the documents' idle work is dropped without an alert, and
    // the source handling below still runs. Other exceptions pass on.
    try {
        if (z.documents)
            z.documents->IdleStep();
    } catch (const CFileException&) {
    } catch (const COrvException&) {
    } catch (const CMemoryException&) {
    }
    SourceHost* src = z.source.get();
    const bool active = !shell().inactive;
    if (src && src->HasSource()) {
        if (src->MustRecreate() && active) {
            const int type = GetWord(shell().prefs, pref::kSourceKind);
            // Type 3 is the document camera. Only a switch to or from it needs a new disk window;
            // otherwise a refresh is enough.
            const bool kindChanged = src->IsDocumentCamera() != (type == 3);
            CreateSource(type, m_sourceState);
            if (kindChanged)
                CreateDiskWindow(type, m_sourceState);
            else
                src->RefreshDiskWindow();
        } else {
            src->Poll();
        }
        const int state = src->AttachmentState();
        // While the program is inactive the new state is not stored, so the difference is still
        // there at the first active idle call. Storing it before the recreation makes each change
        // act once.
        if (state != m_sourceState && active) {
            m_sourceState = static_cast<int16_t>(state);
            shell().sourceState = state;
            const int type = GetWord(shell().prefs, pref::kSourceKind);
            CreateSource(type, state);
            CreateDiskWindow(type, state);
            src->RefreshDiskWindow();
        }
    }
    // In MFC a true result asks for further idle calls, which keeps the polling going.
    return true;
}

int CDigitizerApp::ExitInstance()
{
    ShellState& s = shell();
    if (DisplayHost* d = seams().display.get())
        d->DeleteSharedGdiObjects();
    if (SourceHost* src = seams().source.get())
        src->Shutdown();
    if (InfoBarHost* bar = seams().infoBar.get())
        bar->Destroy();
    // Saving must come before the unlock and free, since s.prefs points into the block. Clearing
    // the pointer keeps a second call from freeing it again.
    if (s.prefs) {
        if (prefsLoaded_)
            SavePreferences(s.prefs);
        GlobalUnlock(s.prefsHandle);
        GlobalFree(s.prefsHandle);
        s.prefs = nullptr;
        s.prefsHandle = 0;
    }
    RestoreCursor();
    SetWaitCursorHook(nullptr);
    return exitCode_;
}

}  // namespace orv::winapp
