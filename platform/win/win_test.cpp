// The Windows-like layer: message routing, the queue, menus, dialogs and
// their automation, files, the emulated screen.
#include "win/app.h"
#include "win/automation.h"
#include "win/dialog.h"
#include "win/file.h"
#include "win/gdi.h"
#include "win/menu.h"
#include "win/res/resource_script.h"
#include "win/system.h"
#include "win/user.h"
#include "win/wnd.h"

#include "clock/clock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace orv::win;

namespace {

// Message queue and Automation are shared by the whole process, so the fixture clears both before
// and after each test. Dialogs a test leaves unanswered end with IDCANCEL.
class WinTest : public ::testing::Test {
protected:
    WinTest()
    {
        EnsureHostApplication();
        ClearMessageQueue();
        Automation::instance().reset();
        Automation::instance().setUnanswered(IDCANCEL);
        // The process id keeps test programs that run at the same time out of each other's files.
        dir_ = std::filesystem::temp_directory_path() / ("orvwin-layer-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    ~WinTest() override
    {
        ClearMessageQueue();
        Automation::instance().reset();
        // With an error code remove_all reports failure instead of throwing, and an exception
        // leaving a destructor would end the program.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::filesystem::path dir_;
};

// Records the messages it gets; its map handles WM_SIZE and WM_USER + 1
// and the base map WM_CLOSE.
class Recorder : public CWnd {
public:
    std::vector<UINT> seen;
    std::vector<std::string> handled;
    bool closeToDefault = false;

    LRESULT WindowProc(UINT message, WPARAM w, LPARAM l) override
    {
        // Noted before dispatch, so seen also lists messages no map handles, while handled lists
        // only those a map entry took.
        seen.push_back(message);
        return CWnd::WindowProc(message, w, l);
    }

protected:
    const MessageMap* GetMessageMap() const override { return &map_; }

private:
    static const MessageMap baseMap_;
    static const MessageMap map_;
};

const MessageMap Recorder::baseMap_ = {
    nullptr,
    {{WM_CLOSE,
      [](CWnd& w, WPARAM, LPARAM) -> LRESULT {
          auto& r = static_cast<Recorder&>(w);
          r.handled.push_back("base close");
          return 0;
      }},
     {WM_SIZE, [](CWnd& w, WPARAM, LPARAM) -> LRESULT {
          // Hidden by the WM_SIZE entry of map_; "base size" in handled would show that the search
          // went on past the derived map.
          static_cast<Recorder&>(w).handled.push_back("base size");
          return 0;
      }}},
};
const MessageMap Recorder::map_ = {
    &baseMap_,
    {{WM_SIZE,
      [](CWnd& w, WPARAM, LPARAM l) -> LRESULT {
          static_cast<Recorder&>(w).handled.push_back("size " + std::to_string(LOWORD(static_cast<uint32_t>(l))));
          // An arbitrary value that lets the test see the handler's result come back through
          // SendMessage.
          return 7;
      }},
     {WM_USER + 1, [](CWnd&, WPARAM w, LPARAM) -> LRESULT { return static_cast<LRESULT>(w) * 2; }}},
};

}  // namespace

TEST_F(WinTest, MessageMapsRunMostDerivedFirstThenDefault)
{
    Recorder r;
    // MAKELONG(300, 200) puts 300 in the low word, the part the handler writes as "size 300".
    EXPECT_EQ(r.SendMessage(WM_SIZE, 0, MAKELONG(300, 200)), 7);
    EXPECT_EQ(r.SendMessage(WM_USER + 1, 21), 42);
    r.SendMessage(WM_CLOSE);
    EXPECT_EQ(r.handled, (std::vector<std::string>{"size 300", "base close"}));
    // Not in any map: the default, which answers WM_QUERYENDSESSION with 1.
    EXPECT_EQ(r.SendMessage(WM_QUERYENDSESSION), 1);
}

TEST_F(WinTest, QueueKeepsOrderAndPeekFiltersAndRemoves)
{
    Recorder a, b;
    // The four messages mix two windows with mouse and other messages, so that each filter below
    // has something to skip.
    a.PostMessage(WM_LBUTTONDOWN, 0, MAKELONG(1, 2));
    b.PostMessage(WM_USER + 5, 1, 0);
    a.PostMessage(WM_MOUSEMOVE);
    a.PostMessage(WM_USER + 6);
    MSG m;
    // PM_NOREMOVE leaves the message queued; the mouse loop further down still has to find it.
    ASSERT_TRUE(PeekMessage(m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_LBUTTONDOWN);
    EXPECT_EQ(HIWORD(static_cast<uint32_t>(m.lParam)), 2);
    // The window filter passes over the older message for a and finds the one for b.
    ASSERT_TRUE(PeekMessage(m, &b, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_USER + 5);
    // Dropping every waiting mouse message.
    while (PeekMessage(m, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {
    }
    PumpWaitingMessages();
    // Both mouse messages to a were taken out of the queue before the pump, so they never reached
    // its WindowProc.
    EXPECT_EQ(a.seen, std::vector<UINT>{WM_USER + 6});
    EXPECT_EQ(b.seen, std::vector<UINT>{WM_USER + 5});
    EXPECT_FALSE(PeekMessage(m, nullptr, 0, 0, PM_NOREMOVE));
}

TEST_F(WinTest, MessagesToADestroyedWindowAreDropped)
{
    // Made with new so that the window can die while its message still waits; delivering that
    // message would touch freed memory.
    auto* r = new Recorder;
    r->PostMessage(WM_USER);
    delete r;
    // The pump returns true until it meets a quit message, even when the waiting message was
    // dropped.
    EXPECT_TRUE(PumpWaitingMessages());
    PostQuitMessage(3);
    EXPECT_FALSE(PumpWaitingMessages());
}

namespace {

class Frame : public CMDIFrameWnd {
public:
    std::vector<int> commands;
    LRESULT WindowProc(UINT message, WPARAM w, LPARAM l) override
    {
        // WM_COMMAND carries the command id in w; it is noted before the base class acts on it.
        if (message == WM_COMMAND)
            commands.push_back(static_cast<int>(w));
        return CMDIFrameWnd::WindowProc(message, w, l);
    }
};

// Adds a main frame with menu, MDI client and accelerators to the clean state of WinTest.
class AppFixture : public WinTest {
protected:
    AppFixture()
    {
        frame_ = new Frame;
        frame_->Create("Test", 1000);
        // Submenu 3 of menu 1000 is "&Window", as the Menu test below confirms.
        frame_->CreateClient(frame_->GetMenu()->GetSubMenu(3));
        frame_->LoadAccelTable(1000);
        app_.m_pMainWnd = frame_;
    }
    ~AppFixture() override
    {
        // A test may already have closed the frame, and then it must not be destroyed a second
        // time.
        if (CWnd::IsLive(frame_))
            frame_->DestroyWindow();
        // Destroying the main window posts WM_QUIT, which would otherwise be left for the next
        // pump.
        ClearMessageQueue();
    }
    CWinApp app_;
    Frame* frame_;
};

}  // namespace

TEST_F(AppFixture, KeysGoThroughTheAcceleratorTable)
{
    frame_->PostMessage(WM_KEYDOWN, VK_F1 + 1, 0);  // F2
    PumpWaitingMessages();
    // The message itself says nothing about Ctrl; the accelerator lookup takes it from the
    // key-state table. Each key is therefore pumped before the state changes again.
    SetKeyDown(VK_CONTROL, true);
    frame_->PostMessage(WM_KEYDOWN, 'Z', 0);
    PumpWaitingMessages();
    SetKeyDown(VK_CONTROL, false);
    frame_->PostMessage(WM_KEYDOWN, 'Z', 0);  // no accelerator without Ctrl
    PumpWaitingMessages();
    // F2 gives 112 and Ctrl+Z gives 120; the plain Z adds nothing.
    EXPECT_EQ(frame_->commands, (std::vector<int>{112, 120}));
    // The same key, F6, matches without modifiers and fails with the modifier value 2, so an entry
    // has to match in both.
    EXPECT_EQ(frame_->TranslateAccelerator(VK_F1 + 5, 0), 172);
    EXPECT_EQ(frame_->TranslateAccelerator(VK_F1 + 5, 2), 0);
}

TEST_F(AppFixture, ClosingTheMainWindowEndsTheLoop)
{
    frame_->SendMessage(WM_CLOSE);
    // Asks about the pointer instead of using the frame, whose object may be gone by now.
    EXPECT_FALSE(CWnd::IsLive(frame_));
    EXPECT_EQ(AfxGetMainWnd(), nullptr);
    EXPECT_FALSE(PumpWaitingMessages());  // WM_QUIT was posted
}

TEST_F(AppFixture, MdiChildrenInZOrderAndActivation)
{
    class Child : public CMDIChildWnd {
    public:
        std::vector<int> activations;
        LRESULT WindowProc(UINT message, WPARAM w, LPARAM l) override
        {
            // w is 1 for the child that becomes active and 0 for the one that loses activation.
            if (message == WM_MDIACTIVATE)
                activations.push_back(static_cast<int>(w));
            return CMDIChildWnd::WindowProc(message, w, l);
        }
        // The children live on the stack, so the framework's habit of deleting a window after its
        // destruction must be switched off.
        void PostNcDestroy() override {}
    };
    frame_->ShowWindow(SW_SHOWNORMAL);
    Child a, b;
    a.Create(frame_, "a", RECT{0, 0, 100, 100});
    b.Create(frame_, "b", RECT{10, 10, 110, 110});
    a.ShowWindow(SW_SHOW);
    b.ShowWindow(SW_SHOW);
    a.MDIActivate();
    // Activating b last puts it in front of a, and the checks on order rely on that.
    b.MDIActivate();
    EXPECT_EQ(frame_->MDIGetActive(), &b);
    EXPECT_EQ(frame_->MDIChildren(), (std::vector<CMDIChildWnd*>{&b, &a}));
    // GetNextWindow walks towards the back, so b leads to a and a, the rearmost, to nullptr.
    EXPECT_EQ(b.GetNextWindow(), &a);
    EXPECT_EQ(a.GetNextWindow(), nullptr);
    EXPECT_EQ(b.activations.back(), 1);
    EXPECT_EQ(a.activations.back(), 0);
    // SWP_NOSIZE makes the two zeros meaningless: the child keeps its 100 x 100 size, and the
    // rectangle runs from (30, 40) to (130, 140).
    b.SetWindowPos(30, 40, 0, 0, SWP_NOSIZE);
    EXPECT_EQ(b.GetRectInClient(), (RECT{30, 40, 130, 140}));
}

TEST(Menu, StateInsertAndDeleteByPosition)
{
    CMenu m;
    ASSERT_TRUE(m.LoadMenu(1000));
    EXPECT_EQ(m.GetMenuItemCount(), 5);
    EXPECT_EQ(m.GetMenuString(3, MF_BYPOSITION), "&Window");
    // EnableMenuItem returns the state before the change, so the first call still answers
    // MF_ENABLED.
    EXPECT_EQ(m.EnableMenuItem(113, MF_GRAYED | MF_DISABLED), MF_ENABLED);
    EXPECT_EQ(m.GetMenuState(113, MF_BYCOMMAND) & 3, MF_GRAYED | MF_DISABLED);
    // An id the menu does not have gives -1 cast to UINT, the same answer GetMenuState gives
    // below.
    EXPECT_EQ(m.EnableMenuItem(999, MF_GRAYED), static_cast<UINT>(-1));
    auto camera = std::make_unique<CMenu>();
    // Takes the items of the first popup in menu 1101, which hold command 155.
    camera->LoadItems(orv::win::res::builtin().menu(1101)->items[0].items);
    // Inserting at 3 moves "&Window" to 4; deleting position 3 afterwards moves it back.
    m.InsertPopup(3, std::move(camera), "&Camera");
    EXPECT_EQ(m.GetMenuString(3, MF_BYPOSITION), "&Camera");
    EXPECT_EQ(m.GetMenuString(4, MF_BYPOSITION), "&Window");
    // The lookup by command also searches popups, so 155 is found while "&Camera" is there and is
    // gone once the popup is deleted.
    EXPECT_NE(m.GetMenuState(155, MF_BYCOMMAND), static_cast<UINT>(-1));
    EXPECT_TRUE(m.DeleteMenu(3, MF_BYPOSITION));
    EXPECT_EQ(m.GetMenuState(155, MF_BYCOMMAND), static_cast<UINT>(-1));
    EXPECT_EQ(m.GetMenuString(3, MF_BYPOSITION), "&Window");
}

TEST_F(WinTest, AnswersArePressedWhenTheDialogShows)
{
    Automation& a = Automation::instance();
    std::vector<std::string> log;
    a.setLog([&](const std::string& line) { log.push_back(line); });
    // Answers for the same dialog id queue up and are used in order: 2 for the first showing, 1
    // for the second.
    a.answer(4005, 2);
    a.answer(4005, 1);
    EXPECT_TRUE(a.hasPendingAnswer(4005));
    class Alert : public CModalDialog {
    public:
        Alert() : CModalDialog(4005, nullptr) {}
        bool IsAlert() const override { return true; }
        bool OnCommand(int id, int notify) override
        {
            // Passes the pressed button on as the result, which shows which answer arrived.
            EndDialog(id);
            return notify == BN_CLICKED;
        }
    };
    EXPECT_EQ(Alert().DoModal(), 2);
    EXPECT_EQ(Alert().DoModal(), 1);
    EXPECT_EQ(Alert().DoModal(), IDCANCEL);  // unanswered: the test's policy
    // The showing without a prepared answer is recorded too.
    EXPECT_EQ(a.history().size(), 3u);
    EXPECT_EQ(a.history()[0].result, 2);
    ASSERT_FALSE(log.empty());
    // An alert is logged with its text, whereas the plain dialog further down is logged by its id
    // alone.
    EXPECT_EQ(log[0], "alert 4005: There is insufficient space on the disk to keep a backup copy for Undo. If you "
                      "continue the operation cannot be undone.");
    CModalDialog plain(300, nullptr);
    plain.DoModal();
    EXPECT_EQ(log.back(), "dialog 300");
    a.setLog(nullptr);  // the log goes with this test
}

TEST_F(WinTest, MessageBoxReturnsTheButton)
{
    // Message boxes share the one id kMessageBoxId. IDNO is the second button, so the result
    // cannot come from the default one.
    Automation::instance().answer(kMessageBoxId, IDNO);
    EXPECT_EQ(MessageBox(nullptr, "Keep?", "Cap", MB_YESNO | MB_ICONQUESTION), IDNO);
    EXPECT_EQ(Automation::instance().history().back().caption, "Cap");
    EXPECT_EQ(Automation::instance().history().back().firstLine, "Keep?");
}

TEST_F(WinTest, FileFailuresCarryTheirCause)
{
    const std::string missing = (dir_ / "none.dat").string();
    CFile f;
    CFileException e;
    // Given an exception object, Open reports failure through it and returns false; the
    // constructor used below throws instead.
    EXPECT_FALSE(f.Open(missing, CFile::modeRead, &e));
    EXPECT_EQ(e.m_cause, CFileException::fileNotFound);
    try {
        // modeCreate makes the file but not its folder, so the missing parent still counts as file
        // not found.
        CFile g((dir_ / "none.dat" / "x").string(), CFile::modeCreate | CFile::modeWrite);
        FAIL();
    } catch (const CFileException& x) {
        EXPECT_EQ(x.m_cause, CFileException::fileNotFound);
    }
    try {
        // A directory exists but cannot be opened for writing, which has to read as access denied
        // and not as not found.
        CFile g(dir_.string(), CFile::modeReadWrite);
        FAIL();
    } catch (const CFileException& x) {
        EXPECT_EQ(x.m_cause, CFileException::accessDenied);
    }
    const std::string path = (dir_ / "a.dat").string();
    {
        // The inner block closes the file before it is removed below.
        CFile g(path, CFile::modeCreate | CFile::modeReadWrite);
        g.Write("abcdef", 6);
        g.SetLength(4);
        EXPECT_EQ(g.GetLength(), 4u);
        // Writing left the position past the new end, so reading has to start over from the
        // beginning.
        g.SeekToBegin();
        // The zeros end the string after the 4 bytes read, which EXPECT_STREQ needs.
        char buf[8] = {};
        EXPECT_EQ(g.Read(buf, 8), 4u);  // short at the end, no exception
        EXPECT_STREQ(buf, "abcd");
    }
    EXPECT_EQ(CFileException::causeFromErrno(ENOSPC), CFileException::diskFull);
    EXPECT_EQ(CFileException::causeFromErrno(EMFILE), CFileException::tooManyOpenFiles);
    CFile::Remove(path);
    // The first Remove deleted the file, so the second has nothing to remove and throws.
    EXPECT_THROW(CFile::Remove(path), CFileException);
}

TEST(Screen, FormatsGiveTheirCapsAndSystemPalette)
{
    struct Case {
        ScreenFormat format;
        int planes, bits;
        UINT entries;
    };
    // Planes times bits gives the colour depth: 24, 16 and 8 on one plane, and 4 x 1 for the
    // planar screen. The two formats without a palette report no system entries.
    for (const Case& c : {Case{ScreenFormat::TrueColour, 1, 24, 0}, Case{ScreenFormat::HiColour, 1, 16, 0},
                          Case{ScreenFormat::Palette, 1, 8, 256}, Case{ScreenFormat::Planar, 4, 1, 256}}) {
        SetScreen(ScreenSettings{c.format, 800, 600, 96});
        EXPECT_EQ(GetScreenCaps(PLANES), c.planes);
        EXPECT_EQ(GetScreenCaps(BITSPIXEL), c.bits);
        PALETTEENTRY p[256];
        EXPECT_EQ(GetSystemPaletteEntries(0, 256, p), c.entries);
    }
    SetScreen(ScreenSettings{ScreenFormat::Palette, 800, 600, 96});
    const PALETTEENTRY red{255, 0, 0, 0};
    SetSystemPaletteEntries(5, 1, &red);     // a static colour stays
    SetSystemPaletteEntries(100, 1, &red);
    PALETTEENTRY p[256];
    GetSystemPaletteEntries(0, 256, p);
    // Entry 5 keeps its colour although the call tried to make it red, while the free entry 100
    // took the change.
    EXPECT_EQ(p[5], (PALETTEENTRY{128, 0, 128, 0}));
    EXPECT_EQ(p[100], red);
    EXPECT_EQ(p[255], (PALETTEENTRY{255, 255, 255, 0}));
    // 36 points at 96 dots per inch are 36 * 96 / 72 = 48 pixels.
    EXPECT_EQ(MulDiv(36, 96, 72), 48);
    // The screen is shared by the whole process, so the default settings go back for later tests.
    SetScreen(ScreenSettings{});
}

TEST_F(WinTest, LocalHeapRaisesWhenFull)
{
    SetLocalHeapBytes(2048);
    void* a = LocalNew(1024);
    // 1024 of the 2048 bytes are taken, so 1500 do not fit until a is released.
    EXPECT_THROW(LocalNew(1500), CMemoryException);
    LocalDelete(a);
    void* b = LocalNew(1500);
    LocalDelete(b);
    // The limit outlives the test and has to be put back.
    SetLocalHeapBytes(kDefaultLocalHeapBytes);
}

TEST(TickCount, FollowsThePlatformClock)
{
    auto clock = std::make_shared<orv::clock::VirtualClock>();
    // The virtual clock must be in place before the first reading, or t0 would come from another
    // clock.
    orv::clock::ScopedClock scoped(clock);
    const DWORD t0 = GetTickCount();
    clock->advanceMicros(1'500'000);
    // 1,500,000 microseconds are 1500 ms; the check allows less than 10 ms on top. Unsigned
    // subtraction stays right even if the count wraps in between.
    EXPECT_GE(GetTickCount() - t0, 1500u);
    EXPECT_LT(GetTickCount() - t0, 1510u);
}

#include "win/clipboard.h"
#include "win/kernel/global_memory.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

namespace {

// A packed 24-bit DIB of w x h, bottom-up, pixel (x, y) = colour(x, y).
std::vector<uint8_t> packedDib(int w, int h, uint32_t (*colour)(int, int))
{
    // Rows are padded to a multiple of 4 bytes: 5 pixels take 120 bits, which round up to 4 words,
    // or 16 bytes with one byte of padding.
    const size_t stride = ((static_cast<size_t>(w) * 24 + 31) / 32) * 4;
    std::vector<uint8_t> d(40 + stride * h, 0);
    auto put32 = [&d](size_t at, uint32_t v) {
        // Header fields are little-endian, so the lowest byte goes first on whatever host runs the
        // test.
        for (int i = 0; i < 4; ++i)
            d[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put32(0, 40);
    put32(4, static_cast<uint32_t>(w));
    put32(8, static_cast<uint32_t>(h));
    // One plane and 24 bits are 16-bit fields whose high bytes are already zero.
    d[12] = 1;
    d[14] = 24;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t c = colour(x, y);
            // Rows are stored bottom-up: with h = 3, row 0 is written last, at 2 * stride after
            // the header.
            uint8_t* p = d.data() + 40 + static_cast<size_t>(h - 1 - y) * stride + x * 3;
            // Pixels are stored as blue, green, red, which are the bytes of c from the lowest up.
            p[0] = static_cast<uint8_t>(c);
            p[1] = static_cast<uint8_t>(c >> 8);
            p[2] = static_cast<uint8_t>(c >> 16);
        }
    return d;
}

}  // namespace

TEST_F(WinTest, DibOnTheClipboardReachesTheHostAsAnImage)
{
    // Red grows with x, green with y, and blue is fixed, so a flipped image or swapped channels
    // would change the pixels checked below.
    const auto dib = packedDib(5, 3, [](int x, int y) { return static_cast<uint32_t>(x * 40 << 16 | y * 100 << 8 | 7); });
    const auto decoded = DecodePackedDib(dib.data(), dib.size());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->pixels[0], 0xFF000007u);
    // Pixel (4, 2) has red 160 = A0, green 200 = C8 and blue 07, with an opaque alpha in front.
    EXPECT_EQ(decoded->pixels[2 * 5 + 4], 0xFFA0C807u);
    // A header that claims more rows than there are bytes is refused.
    EXPECT_FALSE(DecodePackedDib(dib.data(), dib.size() - 1));

    // A moveable block has no fixed address, so it is locked for the copy and unlocked before it
    // goes to the clipboard.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(dib.size()));
    std::memcpy(GlobalLock(block), dib.data(), dib.size());
    GlobalUnlock(block);
    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(EmptyClipboard());
    // Once this succeeds the clipboard owns the block, so the test must not free it.
    EXPECT_EQ(SetClipboardData(CF_DIB, block), block);
    EXPECT_TRUE(CloseClipboard());
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_DIB));
    const QImage host = QGuiApplication::clipboard()->image();
    ASSERT_EQ(host.width(), 5);
    EXPECT_EQ(host.pixel(4, 2), 0xFFA0C807u);

    // The switch affects the whole process and must be off again before the clipboard is opened
    // below.
    SetClipboardFailing(true);
    EXPECT_FALSE(OpenClipboard(nullptr));
    SetClipboardFailing(false);
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));
}

#include "win/gdi_dc.h"

TEST(Gdi, BitmapsKeepTheScreensOwnFormat)
{
    struct Case {
        ScreenFormat format;
        int widthBytes;          // for 16 pixels
        std::vector<uint8_t> redPixel0;  // the first bytes of row 0 after pixel 0 is set to red
    };
    const Case cases[] = {
        {ScreenFormat::TrueColour, 48, {0x00, 0x00, 0xFF}},
        {ScreenFormat::HiColour, 32, {0x00, 0xF8}},  // pure red has the top bit of its word set
        {ScreenFormat::Palette, 16, {249}},          // the static red entry
        // Planes one after the other: index 9 (bright red) is planes 0 and 3.
        {ScreenFormat::Planar, 2, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00}},
    };
    for (const Case& c : cases) {
        SetScreen(ScreenSettings{c.format, 800, 600, 96});
        CBitmap b;
        ASSERT_TRUE(b.CreateCompatibleBitmap(16, 2));
        // 16 pixels take 3, 2 or 1 bytes each, giving 48, 32 and 16; the planar screen needs one
        // bit per pixel in each plane, giving 2.
        EXPECT_EQ(b.GetBitmap().bmWidthBytes, c.widthBytes);
        b.SetPixelColour(0, 0, RGB(255, 0, 0));
        // Reads just as many bytes as the case lists. On the planar screen each plane has 2 bytes
        // for row 0, so plane 3 starts at byte 6.
        std::vector<uint8_t> bits(c.redPixel0.size());
        b.GetBitmapBits(static_cast<uint32_t>(bits.size()), bits.data());
        EXPECT_EQ(bits, c.redPixel0) << static_cast<int>(c.format);
        EXPECT_EQ(b.PixelColour(0, 0), RGB(255, 0, 0)) << static_cast<int>(c.format);
        // SetBitmapBits round trip.
        std::vector<uint8_t> all(static_cast<size_t>(c.widthBytes) * b.GetBitmap().bmPlanes * 2, 0);
        // The buffer covers both rows and every plane, and all zeros must read back as black in
        // each format.
        b.SetBitmapBits(static_cast<uint32_t>(all.size()), all.data());
        EXPECT_EQ(b.PixelColour(0, 0), RGB(0, 0, 0));
    }
    SetScreen(ScreenSettings{});
}

TEST_F(AppFixture, DrawingOnAWindowGoesThroughTheScreenFormat)
{
    // A palette screen shows whether drawing really matches colours, since it cannot hold
    // arbitrary RGB values.
    SetScreen(ScreenSettings{ScreenFormat::Palette, 800, 600, 96});
    frame_->ShowWindow(SW_SHOWNORMAL);
    CWnd child;
    child.CreateChild(frame_, RECT{0, 0, 40, 20});
    auto dc = CDC::ForWindow(&child);
    ASSERT_TRUE(dc);
    BITMAPINFO info{};
    info.bmiHeader.biWidth = 2;
    info.bmiHeader.biHeight = 1;
    info.bmiHeader.biBitCount = 24;
    // The bytes are blue, green, red: RGB(250, 0, 0) and RGB(10, 200, 10), then two bytes of
    // padding. The palette turns them into pure red and pure green.
    const uint8_t row[8] = {0, 0, 250, 10, 200, 10};  // almost red, almost green
    EXPECT_EQ(dc->SetDIBitsToDevice(3, 4, 2, 1, 0, 0, 0, 1, row, info, DIB_RGB_COLORS), 1);
    EXPECT_EQ(dc->GetPixel(3, 4), RGB(255, 0, 0));
    EXPECT_EQ(dc->GetPixel(4, 4), RGB(0, 255, 0));

    // Transparent drawing with a mask: SRCAND then SRCPAINT.
    dc->FillRect(RECT{0, 0, 40, 20}, CBrush(RGB(0, 0, 255)));
    auto mem = CDC::CreateCompatibleDC();
    CBitmap mask, picture;
    mask.CreateCompatibleBitmap(2, 1);
    picture.CreateCompatibleBitmap(2, 1);
    // Black in the mask clears the destination and white keeps it, while the picture is black
    // wherever the background should show through.
    mask.SetPixelColour(0, 0, RGB(0, 0, 0));
    mask.SetPixelColour(1, 0, RGB(255, 255, 255));
    picture.SetPixelColour(0, 0, RGB(255, 0, 0));
    picture.SetPixelColour(1, 0, RGB(0, 0, 0));
    mem->SelectObject(&mask);
    // The AND leaves black at 10 and blue at 11; the OR that follows puts red on the black and
    // adds nothing to the blue. The order matters, since an OR first would mix red with the blue.
    dc->BitBlt(10, 10, 2, 1, mem.get(), 0, 0, SRCAND);
    mem->SelectObject(&picture);
    dc->BitBlt(10, 10, 2, 1, mem.get(), 0, 0, SRCPAINT);
    EXPECT_EQ(dc->GetPixel(10, 10), RGB(255, 0, 0));
    EXPECT_EQ(dc->GetPixel(11, 10), RGB(0, 0, 255));

    // A realized palette takes the free system entries.
    CPalette pal;
    pal.CreatePalette({PALETTEENTRY{1, 2, 3, 0}, PALETTEENTRY{4, 5, 6, 0}});
    EXPECT_EQ(pal.RealizePalette(), 2u);
    PALETTEENTRY p[256];
    GetSystemPaletteEntries(0, 256, p);
    // The first ten entries are static, so the two new colours land in 10 and 11.
    EXPECT_EQ(p[11], (PALETTEENTRY{4, 5, 6, 0}));
    SetScreen(ScreenSettings{});
}

#include "win/commdlg.h"

TEST(FileFilter, ParsesPairsAndMatchesCaseBlind)
{
    // Bars separate description and pattern in turn, and the double bar ends the list; one filter
    // may hold several patterns split by semicolons.
    const auto f = ParseFileFilter("TIFF Files (*.TIF)|*.TIF|Images|*.BMP;*.JPG||");
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].description, "TIFF Files (*.TIF)");
    EXPECT_EQ(f[1].patterns, "*.BMP;*.JPG");
    EXPECT_TRUE(MatchesPatterns("pic.tif", "*.TIF"));
    EXPECT_TRUE(MatchesPatterns("A.JPG", "*.BMP;*.JPG"));
    // The pattern has to cover the whole name, so the extra "f" rules it out.
    EXPECT_FALSE(MatchesPatterns("a.tiff", "*.TIF"));
}

TEST_F(WinTest, FileDialogsListChooseAndCompleteNames)
{
    std::filesystem::create_directories(dir_ / "sub");
    // The names mix upper and lower case and are created out of order; c.bmp must be held back by
    // the TIFF filter.
    for (const char* n : {"b.tif", "a.TIF", "c.bmp"})
        std::ofstream(dir_ / n) << "x";
    std::vector<std::string> listed;
    // Runs while each dialog is on screen and serves both, telling open from save by the template
    // id.
    Automation::instance().setShownHook([&](CModalDialog& d) {
        for (int i = 0; i < d.ListGetCount(kFileList); ++i)
            listed.push_back(d.ListGetText(kFileList, i));
        if (d.TemplateId() == kOpenTemplate) {
            d.TypeText(kFileNameEdit, "missing.tif");
            d.PressButton(IDOK);  // refused: no such file
            EXPECT_FALSE(d.IsEnded());
            // Index 1 is the second file in the sorted list, b.tif.
            d.ChooseListItem(kFileList, 1);
            d.PressButton(IDOK);
        } else {
            // List positions count from 0 but FilterIndex() from 1, so this choice reads back as
            // 2.
            d.ChooseListItem(kFileTypes, 1);
            d.TypeText(kFileNameEdit, "new");
            d.PressButton(IDOK);
        }
    });
    CFileDialog open(true, "TIF", "", "TIFF Files (*.TIF)|*.TIF|BMP Files (*.BMP)|*.BMP||", nullptr);
    open.m_initialDir = dir_.string();
    ASSERT_EQ(open.DoModal(), IDOK);
    EXPECT_EQ(listed, (std::vector<std::string>{"a.TIF", "b.tif"}));
    EXPECT_EQ(open.GetPathName(), (dir_ / "b.tif").string());
    EXPECT_EQ(open.GetFileTitle(), "b");

    listed.clear();
    CFileDialog save(false, "BMP", "x", "TIFF Files (*.TIF)|*.TIF|BMP Files (*.BMP)|*.BMP||", nullptr);
    save.m_initialDir = dir_.string();
    ASSERT_EQ(save.DoModal(), IDOK);
    // "new" was typed without an extension and got the one for BMP files.
    EXPECT_EQ(save.GetPathName(), (dir_ / "new.BMP").string());
    EXPECT_EQ(save.FilterIndex(), 2);
    EXPECT_EQ(save.GetFileExt(), "BMP");
}

TEST_F(WinTest, ColourAndFontChoosers)
{
    std::array<COLORREF, 16> custom{};
    // With every custom colour white, a white result can only come from the swatch picked below
    // and not from the first one, which changes to RGB(10, 20, 30).
    custom.fill(RGB(255, 255, 255));
    Automation::instance().setShownHook([](CModalDialog& d) {
        if (d.TemplateId() == 1538) {
            d.TypeText(706, "10");
            d.TypeText(707, "20");
            d.TypeText(708, "30");
            d.PressButton(712);  // add to the custom colours
            d.PressButton(721);  // pick the second custom colour
            d.PressButton(IDOK);
        } else if (d.TemplateId() == 1539) {
            d.TypeText(1138, "24");
            // Switches italic on, as the lfItalic check below shows.
            d.PressButton(1041);
            d.PressButton(IDOK);
        }
    });
    COLORREF colour = RGB(1, 2, 3);
    ASSERT_TRUE(ChooseColor(nullptr, colour, custom));
    EXPECT_EQ(custom[0], RGB(10, 20, 30));
    EXPECT_EQ(colour, RGB(255, 255, 255));

    LOGFONT font;
    font.lfFaceName = "Arial";
    font.lfWeight = 700;
    int points = 36;
    ASSERT_TRUE(ChooseFont(nullptr, font, points));
    EXPECT_EQ(points, 24);
    // A negative height asks for the size of the characters themselves; at 96 dots per inch 24
    // points give -32.
    EXPECT_EQ(font.lfHeight, -MulDiv(24, GetScreenCaps(LOGPIXELSY), 72));
    EXPECT_EQ(font.lfItalic, 1);
    // Weight and face were not touched in the dialog and must come back as they went in.
    EXPECT_EQ(font.lfWeight, 700);
    EXPECT_EQ(font.lfFaceName, "Arial");

    // Without the hook the prepared IDCANCEL closes the dialog, and a cancelled choice must leave
    // the caller's colour alone.
    Automation::instance().setShownHook(nullptr);
    Automation::instance().answer(1538, IDCANCEL);
    COLORREF kept = RGB(9, 9, 9);
    EXPECT_FALSE(ChooseColor(nullptr, kept, custom));
    EXPECT_EQ(kept, RGB(9, 9, 9));
}
