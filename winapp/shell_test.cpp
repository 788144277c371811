#include "alerts.h"
#include "digitizer_app.h"
#include "platform_checks.h"
#include "prefs.h"
#include "test_support.h"
#include "wait_cursor.h"

using namespace orv::win;
using namespace orv::winapp;

namespace {

// A document window for the frame's tests.
class FakeDoc : public CMDIChildWnd, public ShellDocument {
public:
    explicit FakeDoc(bool image) : image_(image) {}
    CMDIChildWnd& Window() override { return *this; }
    // The cast relies on the window having been created under the application's main frame, as
    // `addDoc` does.
    void EnableDocumentCommands() override { static_cast<CMainFrame*>(GetMDIFrame())->EnableFrameCommands(); }
    // The id is recorded before anything else, so a command that throws still shows up in the
    // list. After that a throw wins over handling, and an id that is not handled goes on to the
    // frame.
    bool DoDocumentCommand(int id) override
    {
        commands.push_back(id);
        if (throwOn == id)
            throw CFileException(CFileException::diskFull);
        if (handles == id)
            return true;
        return static_cast<CMainFrame*>(GetMDIFrame())->DoFrameCommand(id);
    }
    bool IsImageDocument() const override { return image_; }
    bool IsThumbnailDocument() const override { return !image_; }
    LRESULT WindowProc(UINT message, WPARAM w, LPARAM l) override
    {
        // This is the question the frame asks before closing; 0 is a refusal and keeps the program
        // open.
        if (message == WM_QUERYENDSESSION)
            return mayClose ? 1 : 0;
        return CMDIChildWnd::WindowProc(message, w, l);
    }
    void PostNcDestroy() override {}  // the test owns it

    std::vector<int> commands;
    int handles = 0;
    int throwOn = 0;
    bool mayClose = true;

private:
    bool image_;
};

class FakeList : public DocumentList {
public:
    size_t Count() const override { return docs.size(); }
    ShellDocument* At(size_t i) const override { return docs[i]; }
    ShellDocument* Active() const override { return active; }
    // The step is counted before the throw, so a test can tell that the idle work was reached even
    // though it failed.
    bool IdleStep() override
    {
        ++idleSteps;
        if (throwInIdle)
            ThrowOrvError(6001);
        return true;
    }
    std::vector<FakeDoc*> docs;  // top first
    FakeDoc* active = nullptr;
    int idleSteps = 0;
    bool throwInIdle = false;
};

// Answers at a single base index and logs the order of probes. An index of -1 matches none of the
// addresses, which gives a card that is never found.
class FakeCard : public CardProbe {
public:
    explicit FakeCard(int answersAt) : answersAt_(answersAt) {}
    bool Probe(int baseIndex) override
    {
        probes.push_back(baseIndex);
        return baseIndex == answersAt_;
    }
    bool SecondVariant() const override { return false; }
    std::vector<int> probes;

private:
    int answersAt_;
};

class FakeCommands : public DocumentCommands {
public:
    bool NewImage() override
    {
        if (raise)
            raise();
        return true;
    }
    std::optional<std::string> ChooseOpenFile(const std::string&, const std::string&) override { return chosen; }
    void OpenThumbnails(const std::string& path) override { opened.push_back("TUM " + path); }
    void OpenImage(const std::string& path, const std::string& title) override { opened.push_back(path + " as " + title); }
    void DigitizeNew(std::optional<TrackInfo> track, bool settle) override
    {
        // A capture without a track is logged as 0; the tracks made by `TrackOfThumbnail` start at
        // 1, so the two cannot be confused.
        digitized.push_back({track ? track->track : 0, settle});
    }
    std::optional<TrackInfo> TrackOfThumbnail(int index, int32_t) override { return TrackInfo{1, index + 1, 0}; }

    std::function<void()> raise;
    std::optional<std::string> chosen;
    std::vector<std::string> opened;
    std::vector<std::pair<int, bool>> digitized;
};

class FakeSource : public SourceHost {
public:
    void CreateSource(int type, int state, bool demo) override { made.push_back({type, state, demo}); }
    bool HasSource() const override { return !made.empty(); }
    bool CreateDiskWindow(int type, int state) override
    {
        // The attempt is logged before `raise` runs, so it is kept even when making the window
        // fails.
        windows.push_back({type, state});
        if (raise)
            raise();
        return windowMade;
    }
    void DestroyDiskWindow() override { ++destroyed; }
    void RefreshDiskWindow() override { ++refreshed; }
    void CreateTimingObject() override { timing = true; }
    bool MustRecreate() const override { return false; }
    bool IsDocumentCamera() const override { return false; }
    void Poll() override { ++polls; }
    int AttachmentState() const override { return attachment; }
    int ProtectState() const override { return 0; }
    void Shutdown() override {}

    struct Made {
        int type, state;
        bool demo;
        bool operator==(const Made&) const = default;
    };
    std::vector<Made> made;
    std::vector<std::pair<int, int>> windows;
    std::function<void()> raise;
    bool windowMade = true;
    bool timing = false;
    int destroyed = 0, refreshed = 0, polls = 0, attachment = 0;
};

class StartUpTest : public orv::winapp::testing::ShellTest {
protected:
    ~StartUpTest() override
    {
        // The documents go first, while the application and its frame still exist, then the
        // application ends, and only then is it freed. Tests that free the application themselves
        // leave nothing to do here.
        if (app_) {
            for (FakeDoc* d : owned_)
                delete d;
            app_->ExitInstance();
            app_.reset();
        }
    }

    bool start()
    {
        app_ = std::make_unique<CDigitizerApp>();
        return app_->InitInstance();
    }
    // Starts with the card answering, then adds documents.
    CMainFrame& running()
    {
        // Index 4 is the default base address, so the first probe succeeds and start-up does not
        // offer demo mode.
        seams().card = std::make_unique<FakeCard>(4);
        auto list = std::make_unique<FakeList>();
        // The pointer is taken before the move, because the seams own the object afterwards. The
        // providers must also be in place before `start`, which uses them.
        list_ = list.get();
        seams().documents = std::move(list);
        auto commands = std::make_unique<FakeCommands>();
        commands_ = commands.get();
        seams().commands = std::move(commands);
        EXPECT_TRUE(start());
        Automation::instance().reset();  // the first run's alert 200
        Automation::instance().setUnanswered(1);
        return *app_->Frame();
    }
    FakeDoc& addDoc(bool image)
    {
        auto* d = new FakeDoc(image);
        owned_.push_back(d);
        d->Create(app_->Frame(), image ? "Image" : "Disk", RECT{40, 40, 240, 200});
        // `owned_` keeps the order of creation and the list keeps Z order, so the last element of
        // one is the first of the other.
        list_->docs.insert(list_->docs.begin(), d);  // the newest is on top
        return *d;
    }
    UINT state(int id) { return app_->Frame()->FrameMenu().GetMenuState(static_cast<UINT>(id), MF_BYCOMMAND); }
    void command(int id) { app_->Frame()->SendMessage(WM_COMMAND, static_cast<WPARAM>(id), 0); }

    std::unique_ptr<CDigitizerApp> app_;
    FakeList* list_ = nullptr;
    FakeCommands* commands_ = nullptr;
    std::vector<FakeDoc*> owned_;
};

}  // namespace

TEST_F(StartUpTest, PlatformChecksAndTheirThresholds)
{
    struct Case {
        std::function<void()> set;
        bool passes;
        std::vector<int> alerts;
    };
    // The limits are tested on both sides. One byte below 2 MB of memory (2097151) stops the
    // program, while exactly 2097152 passes. One byte below 4 MB of disk space only warns, and
    // start-up goes on. Free space that cannot be determined gives neither a warning nor a
    // failure.
    const Case cases[] = {
        {[] { SetWinFlags(WF_PMODE | WF_STANDARD); }, false, {4028}},
        {[] { SetWindowsVersion(2, 11); }, false, {4030}},
        {[this] { heap_.setLimit(2097151); }, false, {4029}},
        {[this] { heap_.setLimit(2097152); }, true, {}},
        {[this] { heap_.setLimit(2097152 + 65535); }, true, {}},
        {[] { SetDriveFreeBytes(4194303); }, true, {4022}},
        {[] { SetDriveFreeBytes(4194304); }, true, {}},
        {[] { SetDriveFreeBytes(std::nullopt); }, true, {}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Each round starts from settings that pass the checks, so the one change made by `set`
        // accounts for the result.
        SetWinFlags(WF_PMODE | WF_CPU386 | WF_ENHANCED);
        SetWindowsVersion(3, 10);
        heap_.setLimit(16u << 20);
        SetDriveFreeBytes(100u << 20);
        Automation::instance().reset();
        Automation::instance().setUnanswered(1);
        cases[i].set();
        EXPECT_EQ(RunPlatformChecks(), cases[i].passes) << i;
        EXPECT_EQ(shown(), cases[i].alerts) << i;
    }
    SetDriveFreeBytes(4194303);
    Automation::instance().reset();
    Automation::instance().setUnanswered(1);
    RunPlatformChecks();
    EXPECT_EQ(last().texts.at(200), "Disk space is running low on C. Suggested minimum free space is 4M.");
    EXPECT_EQ(DriveLetterOf("d:\\WINDOWS"), 'D');
}

TEST_F(StartUpTest, FailedCheckEndsStartUp)
{
    SetWindowsVersion(2, 0);
    EXPECT_FALSE(start());
    EXPECT_EQ(shown(), std::vector<int>{4030});
    // The failed check comes before the frame is made and before the preferences are loaded, as
    // alert 200 is not shown either.
    EXPECT_EQ(app_->Frame(), nullptr);
}

TEST_F(StartUpTest, NoCardOffersDemoMode)
{
    // Button 2 of alert 210 picks demo mode; button 1, used in the tests below, leads to the setup
    // dialog.
    answer(210, 2);
    EXPECT_TRUE(start());
    EXPECT_EQ(shown(), (std::vector<int>{200, 210}));  // a first run also makes the preferences
    EXPECT_TRUE(shell().demo);
    ASSERT_NE(app_->Frame(), nullptr);
    EXPECT_EQ(app_->Frame()->GetWindowText(), "ORV-Windows");
    EXPECT_TRUE(app_->Frame()->IsZoomed());
}

TEST_F(StartUpTest, SetupDialogThenCancelEndsTheProgram)
{
    seams().card = std::make_unique<FakeCard>(-1);
    answer(210, 1);
    answer(300, IDCANCEL);
    EXPECT_FALSE(start());
    EXPECT_EQ(shown(), (std::vector<int>{200, 210, 300}));
    EXPECT_FALSE(shell().demo);
}

TEST_F(StartUpTest, SetupDialogOkProbesAgainAtTheNewAddress)
{
    auto card = std::make_unique<FakeCard>(2);
    FakeCard* probe = card.get();
    seams().card = std::move(card);
    // The hook picks entry 2 while the dialog is open, before the prepared IDOK closes it, so
    // `OnOK` stores that index in the preferences.
    Automation::instance().setShownHook([](CModalDialog& d) {
        if (d.TemplateId() == 300)
            d.ChooseListItem(240, 2);
    });
    answer(210, 1);
    answer(300, IDOK);
    EXPECT_TRUE(start());
    // The first probe uses the default index 4 and the second the index just chosen.
    EXPECT_EQ(probe->probes, (std::vector<int>{4, 2}));
    EXPECT_FALSE(shell().demo);
    EXPECT_EQ(GetWord(shell().prefs, pref::kBaseIndex), 2);
}

TEST_F(StartUpTest, PreferencesPersistAcrossRuns)
{
    running();
    SetWord(shell().prefs, pref::kNewWidth, 512);
    SetWord(shell().prefs, pref::kStartMaximized, 0);
    // The changed fields live only in memory until `ExitInstance` saves them, so it has to run
    // before the second start reads the file.
    app_->ExitInstance();
    app_.reset();
    Automation::instance().reset();
    Automation::instance().setUnanswered(1);
    EXPECT_TRUE(start());
    EXPECT_EQ(shown(), std::vector<int>{});  // sound file, card answers
    EXPECT_EQ(GetWord(shell().prefs, pref::kNewWidth), 512);
    EXPECT_FALSE(app_->Frame()->IsZoomed());
}

TEST_F(StartUpTest, StaleBackingFilesAreDeleted)
{
    // The names differ in the leading "~", which separates a leftover backing file from someone
    // else's.
    write("~SV_0001.TMP", {1});
    write("SV_KEEP.TMP", {1});
    running();
    EXPECT_FALSE(std::filesystem::exists(file("~SV_0001.TMP")));
    EXPECT_TRUE(std::filesystem::exists(file("SV_KEEP.TMP")));
}

TEST_F(StartUpTest, CommandsGoToTheActiveDocumentFirst)
{
    running();
    FakeDoc& doc = addDoc(true);
    list_->active = &doc;
    doc.handles = 130;
    const int beeps = BeepCount();
    command(130);
    EXPECT_EQ(doc.commands, std::vector<int>{130});
    EXPECT_EQ(BeepCount(), beeps);
    // Passed on to the frame: an unknown id in range beeps.
    command(171);
    EXPECT_EQ(BeepCount(), beeps + 1);
    // An exception escaping the document is dropped without an alert.
    doc.throwOn = 131;
    command(131);
    EXPECT_EQ(shown(), std::vector<int>{});
    // Ids outside 100..198 never reach the document.
    command(199);
    EXPECT_EQ(doc.commands, (std::vector<int>{130, 171, 131}));
}

TEST_F(StartUpTest, FrameCommandExceptionsBecomeAlerts)
{
    running();
    // The alert depends on both the exception's type and its code: two file exceptions with causes
    // 14 and 2 lead to different alerts. All of them are raised inside `NewImage`, which command
    // 111 calls.
    const std::pair<std::function<void()>, int> cases[] = {
        {[] { ThrowOrvError(6002); }, 3010},
        {[] { throw CFileException(14); }, 3009},
        {[] { throw CFileException(2); }, 4027},
        {[] { throw CMemoryException(); }, 4004},
    };
    for (const auto& [raise, alert] : cases) {
        Automation::instance().reset();
        Automation::instance().setUnanswered(1);
        commands_->raise = raise;
        command(111);
        EXPECT_EQ(shown(), std::vector<int>{alert});
    }
}

TEST_F(StartUpTest, F5AndF7BeepAndF1ShowsAbout)
{
    CMainFrame& frame = running();
    const int beeps = BeepCount();
    // F1 plus 4 is F5 and F1 plus 6 is F7. The keys are posted and pumped, not sent, so that they
    // pass through the message loop.
    frame.PostMessage(WM_KEYDOWN, VK_F1 + 4, 0);
    frame.PostMessage(WM_KEYDOWN, VK_F1 + 6, 0);
    PumpWaitingMessages();
    EXPECT_EQ(BeepCount(), beeps + 2);
    frame.PostMessage(WM_KEYDOWN, VK_F1, 0);
    PumpWaitingMessages();
    ASSERT_EQ(shown(), std::vector<int>{432});
    // The "-F" ending follows from the fake card saying that it is not the second variant.
    EXPECT_EQ(last().texts.at(902), "Version: 1.1 -F");
    EXPECT_EQ(last().caption, "About ORV-Windows");
}

TEST_F(StartUpTest, OpenChecksMemoryAndTheExtension)
{
    running();
    // With so little local heap the command stops at alert 4032; the normal size has to be put
    // back before the remaining cases can get as far as the file dialog.
    SetLocalHeapBytes(1000);
    command(112);
    EXPECT_EQ(shown(), std::vector<int>{4032});
    SetLocalHeapBytes(kDefaultLocalHeapBytes);
    // An empty second string stands for a refused file, which shows alert 3007 and opens nothing.
    // The extension is matched without regard to case, as "disk.Tum" shows, and an image's title
    // is its file name with the extension in capitals.
    const std::pair<std::string, std::string> cases[] = {
        {"/p/a.gif", ""},
        {"/p/pic.tif", "/p/pic.tif as pic.TIF"},
        {"/p/disk.Tum", "TUM /p/disk.Tum"},
        {"/p/x.jpg", "/p/x.jpg as x.JPG"},
    };
    for (const auto& [path, opened] : cases) {
        Automation::instance().reset();
        Automation::instance().setUnanswered(1);
        commands_->opened.clear();
        commands_->chosen = path;
        command(112);
        EXPECT_EQ(shown(), opened.empty() ? std::vector<int>{3007} : std::vector<int>{}) << path;
        EXPECT_EQ(commands_->opened, opened.empty() ? std::vector<std::string>{} : std::vector<std::string>{opened});
    }
}

TEST_F(StartUpTest, EnablingFollowsTheWindowCount)
{
    running();
    for (int i = 0; i < 9; ++i) {
        // The first window is the disk window and the rest are images, and both kinds count
        // towards the limit. New and Open are still available with eight windows and are greyed
        // with nine, while cascading needs at least two.
        addDoc(i > 0);
        app_->Frame()->SendMessage(WM_INITMENU);
        const size_t n = static_cast<size_t>(i + 1);
        const UINT open = n <= 8 ? MF_ENABLED : MF_DISABLED | MF_GRAYED;
        EXPECT_EQ(state(111) & 3, open) << n;
        EXPECT_EQ(state(112) & 3, open) << n;
        EXPECT_EQ(state(159) & 3, n >= 2 ? MF_ENABLED : MF_DISABLED | MF_GRAYED) << n;
        EXPECT_EQ(state(113) & 3, MF_DISABLED | MF_GRAYED) << n;
        EXPECT_EQ(state(160) & 3, MF_ENABLED) << n;
    }
    // A track chosen in the disk window is ignored with nine windows.
    app_->Frame()->SendMessage(CMainFrame::kDigitizeTrackMessage, 3, 0);
    EXPECT_TRUE(commands_->digitized.empty());
    // The newest window is last in `owned_` and first in the list, so these lines remove the same
    // object from both and bring the count down to eight.
    delete owned_.back();
    owned_.pop_back();
    list_->docs.erase(list_->docs.begin());
    app_->Frame()->SendMessage(CMainFrame::kDigitizeTrackMessage, 3, 0);
    // Thumbnail index 3 becomes track 4, because the fake numbers tracks from 1. The message never
    // asks for settling.
    EXPECT_EQ(commands_->digitized, (std::vector<std::pair<int, bool>>{{4, false}}));
}

TEST_F(StartUpTest, CascadeMovesOnlyImageWindowsFromTheBottom)
{
    running();
    FakeDoc& disk = addDoc(false);
    std::vector<FakeDoc*> images;
    for (int i = 0; i < 3; ++i)
        images.push_back(&addDoc(true));
    disk.SetWindowPos(100, 90, 0, 0, SWP_NOSIZE);
    command(159);
    auto at = [](FakeDoc* d) { return std::pair{d->GetRectInClient().left, d->GetRectInClient().top}; };
    // Each window is placed 8 to the right of and 14 below the one before: 3, 11, 19 across and 3,
    // 17, 31 down.
    EXPECT_EQ(at(images[0]), (std::pair{3, 3}));    // the bottom image window
    EXPECT_EQ(at(images[1]), (std::pair{11, 17}));
    EXPECT_EQ(at(images[2]), (std::pair{19, 31}));  // the top one
    EXPECT_EQ(at(&disk), (std::pair{100, 90}));

    // Twelve steps bring the position round again, so the thirteenth lands on the starting point.
    CascadePosition p;
    for (int i = 0; i < 12; ++i)
        CascadeStep(*images[0], p);
    CascadeStep(*images[0], p);
    EXPECT_EQ(at(images[0]), (std::pair{3, 3}));
}

TEST(Placement, WantedRectangleIsCutToTheInsetClientArea)
{
    const RECT client{0, 0, 600, 400};
    const CascadePosition p{1, 3, 3};
    EXPECT_EQ(PlacementRect(RECT{10, 10, 200, 100}, client, p), (RECT{10, 10, 200, 100}));
    // The edges are kept 3 units inside the client area, so 600 by 400 leaves 3 to 597 across and
    // 3 to 397 down. Only the edges that stick out move; the last case keeps its top left corner
    // and does not slide back into view.
    EXPECT_EQ(PlacementRect(RECT{0, 0, 0x7FFF, 0x7FFF}, client, p), (RECT{3, 3, 597, 397}));
    EXPECT_EQ(PlacementRect(RECT{500, 300, 700, 500}, client, p), (RECT{500, 300, 597, 397}));
}

TEST_F(StartUpTest, ExitAsksEveryDocumentAndStopsAtARefusal)
{
    running();
    FakeDoc& a = addDoc(true);
    FakeDoc& b = addDoc(true);
    // One refusal among two documents is enough: the exit command leaves the frame open and the
    // session query returns 0.
    b.mayClose = false;
    command(117);
    EXPECT_TRUE(app_->Frame() != nullptr && app_->Frame()->IsWindow());
    EXPECT_EQ(app_->Frame()->SendMessage(WM_QUERYENDSESSION), 0);
    b.mayClose = true;
    (void)a;
    app_->Frame()->SendMessage(WM_CLOSE);
    EXPECT_TRUE(shell().closing);
    EXPECT_EQ(app_->Frame(), nullptr);
}

TEST_F(StartUpTest, IdleDropsProgramErrorsAndActivationWarnsOfLowMemory)
{
    running();
    list_->throwInIdle = true;
    EXPECT_TRUE(app_->OnIdle(0));
    EXPECT_EQ(list_->idleSteps, 1);
    EXPECT_EQ(shown(), std::vector<int>{});
    // Leaves one byte less than 1 MB free beyond what the heap already uses, which is just low
    // enough for the warning on activation.
    heap_.setLimit(1048575 + heap_.used());
    app_->Frame()->SendMessage(WM_ACTIVATEAPP, 1, 0);
    EXPECT_EQ(shown(), std::vector<int>{4024});
    EXPECT_TRUE(shell().activatedOnce);
    app_->Frame()->SendMessage(WM_ACTIVATEAPP, 0, 0);
    EXPECT_TRUE(shell().inactive);
}

TEST_F(StartUpTest, WaitCursorStepsEvery500ms)
{
    InitWaitCursor(500);
    EXPECT_EQ(WaitCursorFrame(), 0);
    StepWaitCursor();
    EXPECT_EQ(WaitCursorFrame(), 1);
    EXPECT_EQ(CursorId(GetCursor()), 501);
    // At 400 ms the frame stays put. The next 500 ms bring the wait to 900 ms and still give a
    // single step, and after that exactly 500 ms is enough each time. The frames run from 0 to 5
    // and then start over.
    clock_->advanceMicros(400'000);
    StepWaitCursor();
    EXPECT_EQ(WaitCursorFrame(), 1);
    for (int expected : {2, 3, 4, 5, 0}) {
        clock_->advanceMicros(500'000);
        StepWaitCursor();
        EXPECT_EQ(WaitCursorFrame(), expected);
    }
    RestoreCursor();
    EXPECT_EQ(CursorId(GetCursor()), IDC_ARROW);
    InitWaitCursor(9000);  // no such cursors
    StepWaitCursor();
    EXPECT_EQ(WaitCursorFrame(), -1);
}

TEST_F(StartUpTest, DemoModeMakesTheDemoSourceAndTheDiskWindow)
{
    auto source = std::make_unique<FakeSource>();
    FakeSource* src = source.get();
    seams().source = std::move(source);
    answer(210, 2);
    ASSERT_TRUE(start());
    EXPECT_EQ(src->made, (std::vector<FakeSource::Made>{{0, 0, true}}));
    EXPECT_TRUE(src->timing);
    EXPECT_EQ(src->windows, (std::vector<std::pair<int, int>>{{0, 0}}));
    // The source reports a new attachment state: source and window again.
    src->attachment = 1;
    app_->OnIdle(0);
    EXPECT_EQ(src->made.back(), (FakeSource::Made{0, 1, true}));
    EXPECT_EQ(src->windows.back(), (std::pair<int, int>{0, 1}));
    EXPECT_EQ(src->refreshed, 1);
    EXPECT_EQ(app_->m_sourceState, 1);
    app_->OnIdle(1);
    EXPECT_EQ(src->polls, 2);
    EXPECT_EQ(src->made.size(), 2u);
}

TEST_F(StartUpTest, DiskWindowFailuresEndTheProgram)
{
    const std::pair<std::function<void()>, int> cases[] = {
        {[] { throw CFileException(13); }, 4013},
        {[] { throw CFileException(8); }, 3003},
        {[] { throw CMemoryException(); }, 4014},
    };
    for (const auto& [raise, alert] : cases) {
        // The rounds share the global shell state, so it is cleared first, and new fakes keep the
        // counts separate.
        shell() = ShellState{};
        seams().card = std::make_unique<FakeCard>(4);
        auto source = std::make_unique<FakeSource>();
        source->raise = raise;
        FakeSource* src = source.get();
        seams().source = std::move(source);
        Automation::instance().reset();
        Automation::instance().setUnanswered(1);
        app_.reset();
        EXPECT_FALSE(start());
        // Only the last alert is compared, because the first round has no preferences file yet and
        // shows alert 200 before it.
        EXPECT_EQ(shown().back(), alert);
        EXPECT_EQ(src->destroyed, 1);
        EXPECT_EQ(app_->Frame(), nullptr);
    }
}

TEST_F(StartUpTest, DigitizeReadsCtrlAndDropsWaitingClicks)
{
    CMainFrame& frame = running();
    // The click is waiting before the command runs and must be gone afterwards, or it would act on
    // whatever window comes up next.
    frame.PostMessage(WM_LBUTTONDOWN);
    command(172);
    EXPECT_EQ(commands_->digitized, (std::vector<std::pair<int, bool>>{{0, true}}));
    MSG m;
    EXPECT_FALSE(PeekMessage(m, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_NOREMOVE));
    // Holding Ctrl turns settling off, so the second capture is logged with false. The key is
    // released again straight after the command.
    SetKeyDown(VK_CONTROL, true);
    command(172);
    SetKeyDown(VK_CONTROL, false);
    EXPECT_FALSE(commands_->digitized.back().second);
    EXPECT_FALSE(shell().settle);
}
