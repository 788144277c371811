// The source objects against the simulated sources on the virtual clock:
// detection, power and video, readiness and busy times, track moves, the
// TK-400's counting, the PV-700's disk states, track information and the
// demonstration source.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>

#include "card/digitize/sim_rig.h"
#include "card/registers.h"
#include "card/source/create_source.h"
#include "card/source/demo_source.h"
#include "card/source/pv700.h"
#include "card/source/tk400.h"
#include "card/source/tk900.h"
#include "sim/cameras.h"
#include "win/kernel/shell_hooks.h"

namespace orv::source {
namespace {

using rig::SimRig;

// Rig with the card opened and a slot for one source. The slot stays empty until make or
// createSource fills it, and as a member of the derived part it is destroyed before the rig whose
// card and digitizer the source uses.
struct Bench : SimRig {
    explicit Bench(std::optional<sim::Model> model = sim::Model::TK900, sim::Standard s = sim::Standard::Pal)
        : SimRig(model, s)
    {
        // The program opens the card once at start-up, before any source.
        openCard(s == sim::Standard::Pal ? 128 : 129);
    }
    // Fills the slot anew, so a reference from an earlier call must not be used after the next
    // one.
    CSource& make(int kind, bool film = false)
    {
        createSource(source, ctx, kind, film, false);
        EXPECT_TRUE(source);
        return *source;
    }
    // The cast is unchecked: T must be the class that the requested kind produces, such as
    // CTK400Source after kKindTK400.
    template <class T>
    T& as()
    {
        return static_cast<T&>(*source);
    }
    // The simulator's own track, which can expose a wrong count in the source object. The cast is
    // unchecked and needs an attached model that is a disk player.
    int simTrack() { return static_cast<sim::DiskPlayer*>(machine.source())->track(); }
    std::unique_ptr<CSource> source;
};

// Days times 86400 plus the time of day, as the simulated disk stores dates. 12:30 adds 12 * 3600
// + 30 * 60 = 45000 to the start of the day.
int64_t seconds(int y, int mo, int d, int h, int mi) { return daysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60; }

// The attached camera is the same throughout, as the class depends on the kind and film flag asked
// for and not on what is plugged in. Kind 7 gets the desk object just as kind 3 does.
TEST(CreateSource, MakesTheObjectOfEachKind)
{
    const struct {
        int kind;
        bool film;
        uint32_t id;
    } cases[] = {{0, false, SOURCE_ID_TK900}, {0, true, SOURCE_ID_TK900FILM}, {1, false, SOURCE_ID_TK400},
                 {2, false, SOURCE_ID_PV700}, {3, false, SOURCE_ID_DESK},       {7, false, SOURCE_ID_DESK}};
    for (sim::Standard s : {sim::Standard::Pal, sim::Standard::Ntsc}) {
        Bench b(sim::Model::TK900, s);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.kind);
            CSource& src = b.make(c.kind, c.film);
            EXPECT_EQ(src.Identity(), c.id);
            // Every new object restarts the card link.
            EXPECT_TRUE(b.card.linkUp());
            EXPECT_EQ(src.thumbnailWidth(), s == sim::Standard::Pal ? 94 : 78);
            EXPECT_EQ(src.thumbnailHeight(), s == sim::Standard::Pal ? 68 : 57);
            EXPECT_STREQ(src.ModelName(), "Unkown");
        }
        // The last flag wins over the kind, since kind 1 alone would give the TK-400 object. The
        // demonstration object also keeps the width of 94 under NTSC, where the others have 78.
        createSource(b.source, b.ctx, 1, false, true);
        EXPECT_EQ(b.source->Identity(), SOURCE_ID_DEMO);
        EXPECT_EQ(sourceMenuId(SOURCE_ID_TK400, false), kMenuTK400);
        EXPECT_EQ(sourceMenuId(SOURCE_ID_PV700, false), kMenuCamera);
        EXPECT_EQ(sourceMenuId(SOURCE_ID_TK900FILM, true), kMenuLive);
        EXPECT_EQ(b.source->thumbnailWidth(), 94);
    }
}

// The attached camera stays a TK-400, so a geometry code or level table that differs between the
// two halves comes from the kind of object made. Both are in place when createSource returns,
// before any detection.
TEST(CreateSource, SetsUpTheVideoStandardOfTheKind)
{
    Bench b(sim::Model::TK400, sim::Standard::Ntsc);
    b.make(kKindTK400);
    EXPECT_EQ(b.card.geometry().code, 0xE5);
    EXPECT_EQ(b.digitizer.levelTableId(), digitize::kLevelTableNtscReg11);
    b.make(kKindTK900);
    EXPECT_EQ(b.card.geometry().code, 0x81);
    EXPECT_EQ(b.digitizer.levelTableId(), digitize::kLevelTableNtsc);
}

// Detect answers 1 when the camera fits the object. On a mismatch it answers 0, raises the changed
// flag and writes the right kind to the preferences: a TK-900 object facing a TK-400 leaves
// kKindTK400 there.
TEST(Detect, IdentifiesTheAttachedModel)
{
    const struct {
        sim::Model attached;
        int kind;
        int answer;
        int decided;  // -1: nothing decided
    } cases[] = {
        {sim::Model::TK900, kKindTK900, 1, -1},
        {sim::Model::TK400, kKindTK900, 0, kKindTK400},
        {sim::Model::DeskImager, kKindTK900, 0, kKindDesk},
        {sim::Model::TK400, kKindTK400, 1, -1},
        {sim::Model::TK900, kKindTK400, 0, kKindTK900},
        {sim::Model::TK900Film, kKindTK400, 0, kKindTK900},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "model " << static_cast<int>(c.attached) << " kind " << c.kind);
        Bench b(c.attached);
        b.prefs.sourceKind = c.kind;
        CSource& src = b.make(c.kind);
        EXPECT_EQ(src.Detect(), c.answer);
        EXPECT_EQ(src.IsChanged(), c.decided >= 0);
        EXPECT_EQ(b.prefs.sourceKind, c.decided >= 0 ? c.decided : c.kind);
    }
}

// Tick does the looking here, not Detect. The first call comes too early; the one after 10 s finds
// the TK-900 and writes its kind. With a desk imager attached even 30 s must change nothing, or a
// correct object would be replaced.
TEST(Detect, DeskImagerLooksForACameraOnlyAfterTenSeconds)
{
    Bench b(sim::Model::TK900);
    CSource& src = b.make(kKindDesk);
    EXPECT_TRUE(src.HasPower());
    src.Tick();
    EXPECT_FALSE(src.IsChanged());
    b.clock.advanceMicros(10'000'000);
    src.Tick();
    EXPECT_TRUE(src.IsChanged());
    EXPECT_EQ(b.prefs.sourceKind, kKindTK900);

    Bench desk(sim::Model::DeskImager);
    CSource& d = desk.make(kKindDesk);
    desk.clock.advanceMicros(30'000'000);
    d.Tick();
    EXPECT_FALSE(d.IsChanged());
}

// Losing video raises the same request for identification as a new object does. Once the picture
// is back, a single IsReady call is enough to come true, with no waitReady in between.
TEST(Readiness, PowerVideoAndReinit)
{
    Bench b;
    CSource& src = b.make(kKindTK900);
    EXPECT_TRUE(src.HasPower());
    EXPECT_TRUE(src.HasVideo());
    EXPECT_TRUE(src.reinit()) << "new video asks for identification";
    src.waitReady(false, false);
    EXPECT_FALSE(src.reinit());
    EXPECT_TRUE(src.IsReady());

    b.machine.loseVideoAt(b.nowUs());
    EXPECT_FALSE(src.HasVideo());
    EXPECT_TRUE(src.reinit());
    EXPECT_FALSE(src.IsReady()) << "re-detection needs video";
    b.machine.restoreVideo();
    EXPECT_TRUE(src.IsReady());

    b.machine.setDcSupply(false);
    EXPECT_FALSE(src.HasPower());
}

// Busy times are in ticks of 1/60 s: 60 ticks are 1000 ms, and 30 more on a deadline still ahead
// make 1500 ms, not 500.
TEST(Busy, TicksExtendTheDeadline)
{
    Bench b;
    CSource& src = b.make(kKindTK900);
    // A deadline left over from creating the source would be extended by the first SetBusy and
    // spoil the 1000 ms, so time moves on first.
    b.clock.advanceMicros(5'000'000);
    const uint32_t now = b.clock.tickCountMs();
    src.SetBusy(60);
    EXPECT_NEAR(static_cast<int32_t>(src.busyDeadline() - now), 1000, 2);
    src.SetBusy(30);
    EXPECT_NEAR(static_cast<int32_t>(src.busyDeadline() - now), 1500, 2);
    EXPECT_FALSE(src.IsReady());
    b.clock.advanceMicros(1'600'000);
    EXPECT_FALSE(src.busy());
    // Once passed, a new busy time counts from now.
    src.SetBusy(6);
    EXPECT_NEAR(static_cast<int32_t>(src.busyDeadline() - b.clock.tickCountMs()), 100, 2);
}

// A track move leaves its settling time pending, so that it does not run out while the picture is
// away. The IsLive call that finds the source live turns the 15 ticks into a deadline 250 ms ahead
// and clears them.
TEST(Busy, PendingBusyStartsWhenTheSourceIsLiveAgain)
{
    Bench b;
    b.prefs.lineTestDetection = false;
    auto& src = static_cast<CKeypadSource&>(b.make(kKindTK900));
    src.waitReady(false, false);
    src.GoToTrack(12);
    EXPECT_EQ(src.pendingBusy(), 15);
    b.clock.advanceMicros(900'000);
    EXPECT_FALSE(src.busy());
    EXPECT_TRUE(src.IsLive());
    EXPECT_EQ(src.pendingBusy(), 0);
    EXPECT_NEAR(static_cast<int32_t>(src.busyDeadline() - b.clock.tickCountMs()), 250, 2);
}

// Digits go out tens first with key 10 for zero, and key 11 closes the number: 30 becomes 3, 10,
// 11, while 7 is padded to two digits and becomes 10, 7, 11.
TEST(TrackMoves, KeysForTheTrackNumber)
{
    const struct {
        int track;
        std::vector<int> keys;
    } cases[] = {{30, {3, 10, 11}}, {7, {10, 7, 11}}, {50, {5, 10, 11}}, {12, {1, 2, 11}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.track);
        Bench b;
        const sim::Frame pic = rig::flatPicture(sim::Standard::Pal, 50, 60, 70);
        b.machine.disk().recordField(c.track, pic, 0);
        CSource& src = b.make(kKindTK900);
        src.waitReady(false, false);
        b.machine.card().clearReceived();
        src.GoToTrack(c.track);
        EXPECT_EQ(rig::keysPressed(b.machine.card().received()), c.keys);
        EXPECT_EQ(src.TargetTrack(), c.track);
        src.waitReady(false, false);
        EXPECT_EQ(b.simTrack(), c.track);
        TrackInfoRecord info;
        ASSERT_EQ(src.TrackInfo(info), 0);
        EXPECT_EQ(info.track, c.track);
        EXPECT_EQ(info.mode, kModeField);
    }
}

TEST(TrackMoves, AdvanceRetypesAnUncertainTrackThenSteps)
{
    Bench b;
    const sim::Frame pic = rig::flatPicture(sim::Standard::Pal, 50, 60, 70);
    for (int t : {3, 4, 9})
        b.machine.disk().recordField(t, pic, 0);
    CSource& src = b.make(kKindTK900);
    src.waitReady(false, false);
    src.GoToTrack(3);
    src.waitReady(false, false);
    // Naming 3 as the current track does not make it a reached target, and that is what forces
    // Advance to type the number again.
    src.SetCurrentTrack(3);
    EXPECT_FALSE(src.atTarget());
    // Not at target: re-type 3 and, when that move ends, step on to 4.
    src.Advance();
    EXPECT_TRUE(src.moving());
    src.waitReady(false, false);
    EXPECT_TRUE(src.atTarget());
    EXPECT_EQ(b.simTrack(), 4);
    // At target: a plain step, over the blank tracks to 9.
    src.Advance();
    src.waitReady(false, false);
    EXPECT_EQ(b.simTrack(), 9);
}

// ResetDisk puts the count at 1, so track 5 takes 5 - 1 = 4 steps, each a pair of keys 0 and 24.
// The simulator's track is checked too, because the count is only the source's own bookkeeping.
TEST(TK400, CountsStepsToTheTarget)
{
    Bench b(sim::Model::TK400);
    auto& src = static_cast<CTK400Source&>(b.make(kKindTK400));
    src.ResetDisk();
    // The first IsReady after ResetDisk sends a step back. The log is cleared only after this
    // wait, so that those keys do not show among the forward steps.
    src.waitReady(false, false);
    EXPECT_EQ(src.countedTrack(), 1);
    b.machine.card().clearReceived();
    src.GoToTrack(5);
    src.waitReady(false, false);
    EXPECT_EQ(src.countedTrack(), 5);
    EXPECT_EQ(src.stepping(), CTK400Source::kAtStart);
    EXPECT_EQ(b.simTrack(), 5);
    EXPECT_EQ(rig::keysPressed(b.machine.card().received()), (std::vector<int>{0, 24, 0, 24, 0, 24, 0, 24}));

    src.GoToTrack(3);
    src.waitReady(false, false);
    EXPECT_EQ(src.countedTrack(), 3);
    EXPECT_EQ(b.simTrack(), 3);
}

// Reaching track 50 does not raise the flag; only asking to go past it does. Advance then sends no
// key, as a step at the clamped count could let camera and count drift apart.
TEST(TK400, StopsCountingAtTheEndOfTheDisk)
{
    Bench b(sim::Model::TK400);
    auto& src = static_cast<CTK400Source&>(b.make(kKindTK400));
    src.ResetDisk();
    src.waitReady(false, false);
    src.GoToTrack(50);
    src.waitReady(false, false);
    EXPECT_EQ(src.countedTrack(), 50);
    EXPECT_FALSE(src.endOfDisk());
    b.machine.card().clearReceived();
    src.Advance();
    EXPECT_EQ(src.countedTrack(), 50);
    EXPECT_TRUE(src.endOfDisk());
    EXPECT_TRUE(rig::keysPressed(b.machine.card().received()).empty());

    // The track information counts on its own, up to 50.
    src.ResetDisk();
    TrackInfoRecord info;
    for (int i = 1; i <= 50; ++i) {
        ASSERT_EQ(src.TrackInfo(info), 0);
        ASSERT_EQ(info.track, i);
    }
    EXPECT_FALSE(src.endOfDisk());
    src.TrackInfo(info);
    EXPECT_EQ(info.track, 50);
    EXPECT_EQ(info.mode, kModeField);
    EXPECT_EQ(info.date, 0);
    EXPECT_TRUE(src.endOfDisk());
}

// Says no to the first okAfter polls and yes from the next one on. polls is not set back between
// runs, so a second run has to set okAfter relative to it.
class RestartUi final : public SourceUi {
public:
    void restartOpened() override { opened = true; }
    bool restartOkPressed() override { return ++polls > okAfter; }
    void restartClosed() override { closed = true; }
    int okAfter = 0, polls = 0;
    bool opened = false, closed = false;
};

// The caller drives the dialog by calling restartStep until it returns false. A step keeps the
// source busy for 20 ticks, about 333 ms, so with 10 ms between calls many of them only look at
// the button and the picture.
TEST(TK400, RestartStepsBackUntilOk)
{
    Bench b(sim::Model::TK400);
    RestartUi ui;
    ui.okAfter = 1000;
    // Shares the rig's clock, preferences, card and digitizer but reports to this test's own user
    // interface.
    SourceContext ctx{b.clock, b.prefs, ui, &b.card, &b.digitizer};
    createSource(b.source, ctx, kKindTK400, false, false);
    auto& src = b.as<CTK400Source>();
    src.ResetDisk();
    src.waitReady(false, false);
    src.GoToTrack(4);
    src.waitReady(false, false);
    ASSERT_TRUE(src.restartBegin());
    EXPECT_TRUE(ui.opened);
    int polls = 0;
    while (src.restartStep()) {
        b.clock.advanceMicros(10'000);
        ++polls;
    }
    // More than 50 steps back, then the dialog closes by itself.
    EXPECT_TRUE(ui.closed);
    EXPECT_EQ(src.countedTrack(), 1);
    EXPECT_EQ(b.simTrack(), 1);
    EXPECT_GT(polls, 50);

    // With P polls so far, polls P + 1 and P + 2 still say no and P + 3 says OK, so the third
    // restartStep sees the button.
    ui.okAfter = ui.polls + 2;
    ui.closed = false;
    ASSERT_TRUE(src.restartBegin());
    while (src.restartStep())
        b.clock.advanceMicros(10'000);
    EXPECT_TRUE(ui.closed);
}

// diskPresent gives what the last status poll in Tick found. That is why an ejected disk still
// counts as present until a Tick comes a full second later.
TEST(PV700, DiskStates)
{
    Bench b(sim::Model::PV700);
    b.machine.disk().recordField(1, rig::flatPicture(sim::Standard::Pal, 1, 2, 3), 0);
    auto& src = static_cast<CPV700Source&>(b.make(kKindPV700));
    src.Tick();
    EXPECT_TRUE(src.diskPresent());
    EXPECT_FALSE(src.diskReady()) << "spinning up";
    EXPECT_FALSE(src.HasVideo());
    b.clock.advanceMicros(2'500'000);
    src.Tick();
    EXPECT_TRUE(src.diskReady());
    EXPECT_TRUE(src.HasVideo());
    EXPECT_TRUE(src.HasPower());
    EXPECT_TRUE(src.IsReady());

    // 255: no disk, whatever the last poll saw.
    b.machine.ejectDisk();
    src.Tick();
    EXPECT_TRUE(src.diskPresent()) << "polls at most once a second";
    b.clock.advanceMicros(1'000'000);
    src.Tick();
    EXPECT_FALSE(src.diskPresent());
    EXPECT_FALSE(src.HasPower());
    EXPECT_FALSE(src.HasVideo());
    EXPECT_FALSE(src.IsReady());
}

// Covers a frame on 23, a field on 8 and the blank track 40. A blank track must still report its
// number, so that the reader knows where the player stands.
TEST(PV700, GoesToTracksAndReadsTheirInformation)
{
    Bench b(sim::Model::PV700);
    const sim::Frame pic = rig::flatPicture(sim::Standard::Pal, 1, 2, 3);
    b.machine.disk().recordFrame(23, pic, seconds(1994, 5, 21, 9, 15));
    b.machine.disk().recordField(8, pic, 0);
    auto& src = static_cast<CPV700Source&>(b.make(kKindPV700));
    b.clock.advanceMicros(2'500'000);
    src.Tick();
    b.machine.card().clearReceived();
    src.GoToTrack(23);
    src.waitReady(false, false);
    EXPECT_EQ(b.simTrack(), 23);
    TrackInfoRecord info;
    ASSERT_EQ(src.TrackInfo(info), 0);
    EXPECT_EQ(info.track, 23);
    EXPECT_EQ(info.mode, kModeFrame);
    EXPECT_EQ(info.date, seconds(1994, 5, 21, 12, 0)) << "the player keeps no time of day";

    src.GoToTrack(8);
    src.waitReady(false, false);
    ASSERT_EQ(src.TrackInfo(info), 0);
    EXPECT_EQ(info.track, 8);
    EXPECT_EQ(info.mode, kModeField);
    EXPECT_EQ(info.date, 0);

    src.GoToTrack(40);
    src.waitReady(false, false);
    ASSERT_EQ(src.TrackInfo(info), 0);
    EXPECT_EQ(info.mode, kModeNone);
    EXPECT_EQ(info.track, 40);
}

// decodeStatus is static and works on the bytes alone, so no rig is needed. Bytes that a row
// leaves out are zero, and the expected date is cut to 32 bits for the comparison.
TEST(PV700, StatusBytesDecode)
{
    const struct {
        uint8_t b[12];
        int mode, track;
        int64_t date;
    } cases[] = {
        // track 37 frame, 21.05.94
        {{0x00, 0x02 | 7 << 3 | 1 << 7, 1 | 1 << 2 | 2 << 6, 5 | 4 << 5, 9 << 1}, 1, 37, seconds(1994, 5, 21, 12, 0)},
        // no date flag
        {{0x02, 5 << 3, 0}, 2, 5, 0},
        // blank track
        {{0x10, 12}, 0, 12, 0},
        // year 49 -> 2049, month 12 (bit 4 and 2)
        {{0x00, 1 << 3, 1 << 2, 2 | 0x10 | 1 << 5, 1 | 4 << 1}, 2, 1, seconds(2049, 12, 1, 12, 0)},
        // day 0 is no date
        {{0x00, 1 << 3, 0, 1, 9 << 1}, 2, 1, 0},
    };
    for (const auto& c : cases) {
        const TrackInfoRecord r = CPV700Source::decodeStatus(c.b);
        EXPECT_EQ(r.mode, c.mode);
        EXPECT_EQ(r.track, c.track);
        EXPECT_EQ(r.date, static_cast<int32_t>(c.date));
    }
}

// Dates keep their time of day here, unlike on the PV-700. 1951 and the last day of 2035 come back
// as stored, while 2049 is reported as 0, the same as a track without a date.
TEST(TK900, TrackInformationWithDateRules)
{
    Bench b;
    const sim::Frame pic = rig::flatPicture(sim::Standard::Pal, 1, 2, 3);
    const struct {
        int track;
        bool frame;
        int64_t stored;
        int64_t reported;
    } cases[] = {
        {2, true, seconds(1994, 5, 21, 12, 30), seconds(1994, 5, 21, 12, 30)},
        {5, false, seconds(1951, 3, 1, 23, 59), seconds(1951, 3, 1, 23, 59)},
        {6, false, seconds(2049, 3, 1, 8, 0), 0},
        {7, false, seconds(2035, 12, 31, 0, 0), seconds(2035, 12, 31, 0, 0)},
        {8, false, 0, 0},
    };
    for (const auto& c : cases) {
        if (c.frame)
            b.machine.disk().recordFrame(c.track, pic, c.stored);
        else
            b.machine.disk().recordField(c.track, pic, c.stored);
    }
    b.machine.setWriteProtect(true);
    auto& src = static_cast<CTK900Source&>(b.make(kKindTK900));
    src.waitReady(false, false);
    EXPECT_EQ(src.ProtectState(), CTK900Source::kProtectUnknown);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.track);
        src.GoToTrack(c.track);
        src.waitReady(false, false);
        TrackInfoRecord info;
        ASSERT_EQ(src.TrackInfo(info), 0);
        EXPECT_EQ(info.track, c.track);
        EXPECT_EQ(info.mode, c.frame ? kModeFrame : kModeField);
        EXPECT_EQ(info.date, static_cast<int32_t>(c.reported));
    }
    // Waiting alone left the state unknown; going to the tracks and reading them has settled it.
    // ResetDisk must forget it, or a stale answer would be kept for another disk.
    EXPECT_EQ(src.ProtectState(), CTK900Source::kProtected);
    src.ResetDisk();
    EXPECT_EQ(src.ProtectState(), CTK900Source::kProtectUnknown);
}

// The failure is a return code here, not a SourceError thrown as by waitReady, so a caller has to
// check the result before it uses info.
TEST(TK900, TrackInformationFailsWhenVideoGoes)
{
    Bench b;
    CSource& src = b.make(kKindTK900);
    src.waitReady(false, false);
    b.machine.loseVideoAt(b.nowUs());
    TrackInfoRecord info;
    EXPECT_EQ(src.TrackInfo(info), kErrTrackInfo);
}

class EscapeUi final : public SourceUi {
public:
    bool escapePressed() override { return pressed; }
    void stepCursor() override { ++steps; }
    bool pressed = false;
    int steps = 0;
};

TEST(WaitReady, ErrorsForVideoLostTimeOutAndEscape)
{
    Bench b;
    EscapeUi ui;
    SourceContext ctx{b.clock, b.prefs, ui, &b.card, &b.digitizer};
    createSource(b.source, ctx, kKindTK900, false, false);
    CSource& src = *b.source;
    src.waitReady(true, true);

    // Turns the code of a thrown SourceError into a value and gives 0 when nothing was thrown.
    // Other exceptions pass through and fail the test.
    auto codeOf = [&](auto&& f) {
        try {
            f();
        } catch (const SourceError& e) {
            return e.code();
        }
        return 0;
    };
    // The source is busy for 1 s and the picture goes after 0.3 s, so the loss falls inside the
    // wait.
    src.SetBusy(60);
    b.machine.loseVideoAt(b.nowUs() + 300'000);
    EXPECT_EQ(codeOf([&] { src.waitReady(true, false); }), kErrVideoLost);
    b.machine.restoreVideo();

    src.waitReady(false, false);
    // 15 s of busy time is more than a wait allows, so it gives up after 10 s with about 5 s still
    // to run.
    src.SetBusy(60 * 15);
    const uint64_t start = b.nowUs();
    EXPECT_EQ(codeOf([&] { src.waitReady(false, false); }), kErrNotReady);
    EXPECT_NEAR((b.nowUs() - start) / 1e6, 10.0, 0.05);

    // The 5 s left over grow by 1 s to about 6 s. Escape cuts the next wait short, and the last
    // one can run to its end because 6 s is within the 10 s limit.
    src.SetBusy(60);
    ui.pressed = true;
    EXPECT_EQ(codeOf([&] { src.waitReady(false, true); }), kErrEscape);
    ui.pressed = false;
    ui.steps = 0;
    EXPECT_EQ(codeOf([&] { src.waitReady(true, false); }), 0);
    EXPECT_GT(ui.steps, 0);
}

// The object is made without the film flag although the adaptor is on, and SubMode finds that out.
// The wait after that has to fail, as the object no longer fits the camera.
TEST(WaitReady, FilmAdaptorOnAfterwardsIsNotReady)
{
    Bench b(sim::Model::TK900Film);
    auto& src = static_cast<CTK900Source&>(b.make(kKindTK900));
    src.waitReady(false, false);
    b.clock.advanceMicros(16'000'000);
    EXPECT_EQ(src.SubMode(), 1);
    EXPECT_TRUE(src.filmAdaptor());
    // Ten ticks are a sixth of a second, far below the 10 s limit, so the busy time alone cannot
    // cause the error.
    src.SetBusy(10);
    try {
        src.waitReady(false, false);
        FAIL() << "no error";
    } catch (const SourceError& e) {
        EXPECT_EQ(e.code(), kErrNotReady);
    }
}

TEST(Thumbnails, BlackLevelAtTheFirstThumbnailExceptOnTheTK400)
{
    for (auto [model, kind, measured] : {std::tuple{sim::Model::TK900, kKindTK900, true},
                                        std::tuple{sim::Model::TK400, kKindTK400, false},
                                        std::tuple{sim::Model::PV700, kKindPV700, true}}) {
        SCOPED_TRACE(kind);
        Bench b(model);
        b.machine.disk().recordField(1, rig::flatPicture(sim::Standard::Pal, 100, 150, 200), 0);
        CSource& src = b.make(kind);
        b.clock.advanceMicros(3'000'000);
        std::vector<uint8_t> thumb(94 * 68 * 4);
        auto blackPasses = [&] {
            // The measurement sets the pass interval to 20.
            const auto& rx = b.machine.card().received();
            int n = 0;
            // Looks for the register command with 20 right behind it. Stopping one short of the
            // end keeps rx[i + 1] inside the log.
            for (size_t i = 0; i + 1 < rx.size(); ++i)
                if (rx[i] == card::kCmdRegWrite + card::kRegPassInterval && rx[i + 1] == 20)
                    ++n;
            return n;
        };
        b.machine.card().clearReceived();
        EXPECT_EQ(src.GrabThumbnail(thumb.data()), 0);
        EXPECT_EQ(blackPasses() > 0, measured);
        // Green 150 through the converter at the source's colour pair (the
        // PV-700 keeps the start-up pair of the card).
        const double span = b.card.colourPair().high - b.card.colourPair().low;
        // Row 30, column 40: (30 * 94 + 40) * 4 + 2 = 11442, the green byte of a pixel well inside
        // the picture. A span of 159 would leave 150 as it is, and a narrower one raises it.
        EXPECT_EQ(thumb[(30 * 94 + 40) * 4 + 2], std::lround(150 * 159 / span));
        b.machine.card().clearReceived();
        EXPECT_EQ(src.GrabThumbnail(thumb.data()), 0);
        EXPECT_EQ(blackPasses(), 0);
    }
}

// NeedsWake is false with video present, true once asleep and false again straight after Wake.
// Without that pause a browser that keeps asking would send one wake command after another.
TEST(TK900, BrowseSequenceWakeAndSleep)
{
    Bench b;
    b.machine.disk().recordField(1, rig::flatPicture(sim::Standard::Pal, 1, 2, 3), 0);
    // The camera takes a quarter of a second over its start key.
    b.prefs.startBusyTicks = 15;
    auto& src = static_cast<CTK900Source&>(b.make(kKindTK900));
    src.waitReady(false, false);
    b.machine.card().clearReceived();
    src.KeySeqBrowse();
    EXPECT_EQ(rig::keysPressed(b.machine.card().received()), (std::vector<int>{19, 1, 8, 9, 5, 9, 19}));
    EXPECT_FALSE(src.NeedsWake()) << "video present";

    // Asleep: no video, so the browser wakes it; no second wake within 3.6 s.
    src.Sleep();
    EXPECT_FALSE(src.HasVideo());
    EXPECT_TRUE(src.NeedsWake());
    src.Wake();
    EXPECT_FALSE(src.NeedsWake());
    b.clock.advanceMicros(1'600'000);
    EXPECT_TRUE(src.HasVideo());
}

// IsDiskReady has a side effect: once the picture has been there long enough, the first call
// presses a key and still answers false, so callers have to poll it. The looks after 1 s and 2.1 s
// bracket the 2 s wait.
TEST(TK900, DiskReadyAfterVideoHasSettled)
{
    Bench b;
    b.machine.disk().recordField(1, rig::flatPicture(sim::Standard::Pal, 1, 2, 3), 0);
    auto& src = static_cast<CTK900Source&>(b.make(kKindTK900));
    ASSERT_TRUE(src.HasVideo());
    EXPECT_FALSE(src.IsDiskReady());
    b.clock.advanceMicros(13'700'000);
    b.machine.card().clearReceived();
    // The first time: start playback (key 18) and look again 2 s later.
    EXPECT_FALSE(src.IsDiskReady());
    EXPECT_EQ(rig::keysPressed(b.machine.card().received()), std::vector<int>{18});
    EXPECT_EQ(src.pendingBusy(), 30);
    b.clock.advanceMicros(1'000'000);
    EXPECT_FALSE(src.IsDiskReady());
    b.clock.advanceMicros(1'100'000);
    EXPECT_TRUE(src.IsDiskReady());
}

TEST(TK900, FilmAdaptorPollPressesTheModeKeys)
{
    Bench b(sim::Model::TK900Film);
    auto& src = static_cast<CTK900Source&>(b.make(kKindTK900));
    src.waitReady(false, false);
    b.clock.advanceMicros(16'000'000);
    b.machine.card().clearReceived();
    EXPECT_EQ(src.SubMode(), 1);
    EXPECT_EQ(rig::keysPressed(b.machine.card().received()), std::vector<int>{253});
    // Polled at most every 3.5 s.
    b.machine.card().clearReceived();
    EXPECT_EQ(src.SubMode(), 1);
    EXPECT_TRUE(b.machine.card().received().empty());

    // A replacement keeps the adaptor state of the camera it replaces.
    createSource(b.source, b.ctx, kKindTK900, true, false);
    EXPECT_EQ(b.source->Identity(), SOURCE_ID_TK900FILM);
    EXPECT_TRUE(static_cast<CTK900Source&>(*b.source).filmAdaptor());
    createSource(b.source, b.ctx, kKindTK900, false, false);
    EXPECT_EQ(b.source->Identity(), SOURCE_ID_TK900);
    EXPECT_TRUE(static_cast<CTK900Source&>(*b.source).filmAdaptor());
}

TEST(TK400, SleepingCameraIsWokenOnlyToBeIdentified)
{
    Bench b(sim::Model::TK400);
    b.machine.disk().recordField(1, rig::flatPicture(sim::Standard::Pal, 1, 2, 3), 0);
    auto& src = static_cast<CTK400Source&>(b.make(kKindTK400));
    // One second past the 330 s without activity after which Detect takes the camera to be asleep.
    // The time runs from the creation of the source, as no step or Wake has moved it since.
    b.clock.advanceMicros(331'000'000);
    EXPECT_FALSE(src.HasVideo()) << "the camera went to sleep";
    EXPECT_EQ(src.Detect(), 1);
    EXPECT_TRUE(src.asleep());
    EXPECT_FALSE(b.machine.source()->video(b.nowUs())) << "and was put back to sleep";
    // The next look is a minute later.
    b.machine.card().clearReceived();
    EXPECT_EQ(src.Detect(), 0);
    EXPECT_TRUE(b.machine.card().received().empty());
}

TEST(Thumbnails, LinkTimeOutClearsTheChangedFlag)
{
    Bench b(sim::Model::TK400);
    b.machine.disk().recordField(1, rig::flatPicture(sim::Standard::Pal, 1, 2, 3), 0);
    CSource& src = b.make(kKindTK900);
    EXPECT_EQ(src.Detect(), 0);
    ASSERT_TRUE(src.IsChanged());
    int lines = 0;
    win::ScopedWaitCursorHook hook([&] {
        // Nine calls of the hook pass and the tenth loses one acknowledge, so that the link fails
        // part-way through the thumbnail.
        if (++lines == 10)
            b.machine.dropAcknowledges(1);
    });
    std::vector<uint8_t> thumb(94 * 68 * 4);
    EXPECT_EQ(src.GrabThumbnail(thumb.data()), card::kLinkTimeout);
    EXPECT_FALSE(src.IsChanged());
}

TEST(Demo, SameTrackSequenceOnEveryStart)
{
    // Each run has its own clock, preferences and source, so equal sequences cannot come from
    // shared state. The context has no card or digitizer, as track information needs neither here.
    auto run = [] {
        clock::VirtualClock clock;
        SourcePrefs prefs;
        SourceUi ui;
        SourceContext ctx{clock, prefs, ui};
        std::unique_ptr<CSource> src;
        createSource(src, ctx, 0, false, true);
        std::vector<TrackInfoRecord> seq;
        TrackInfoRecord info;
        // As the disk browser reads it: until a track comes back below the
        // next one expected.
        int next = 1;
        // 60 is only a stop against an endless run. A frame uses two tracks, so after a frame on 5
        // the next one expected is 7, and a lower number ends the list.
        while (seq.size() < 60 && src->TrackInfo(info) == 0 && info.track >= next) {
            seq.push_back(info);
            next = info.track + (info.mode == kModeFrame ? 2 : 1);
        }
        return seq;
    };
    const auto a = run(), b = run();
    ASSERT_EQ(a.size(), b.size());
    // Without entries the loop would prove nothing and a.back() below would be undefined.
    ASSERT_GE(a.size(), 10u);
    int expectedNext = 1;
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].track, b[i].track);
        EXPECT_EQ(a[i].mode, b[i].mode);
        EXPECT_EQ(a[i].date, b[i].date);
        EXPECT_GE(a[i].track, expectedNext) << "tracks never overlap";
        EXPECT_LE(a[i].track, 50);
        expectedNext = a[i].track + (a[i].mode == kModeFrame ? 2 : 1);
        // date = 10000 * track + 50 * r - 1591523993 with r below 100
        const int64_t rest = static_cast<int64_t>(a[i].date) + 1591523993 - 10000 * a[i].track;
        EXPECT_EQ(rest % 50, 0);
        EXPECT_LT(rest / 50, 100);
        // r below 60 makes a frame. Track 49 is a frame whatever r is and fills 49 and 50; track
        // 50 is a field whatever r is, as no track follows it.
        EXPECT_EQ(a[i].mode == kModeFrame, (rest / 50 < 60 || a[i].track == 49) && a[i].track < 50);
    }
    EXPECT_GE(a.back().track, 45);
}

TEST(Demo, ThumbnailsOfOneColourAndConstantLiveFrames)
{
    SimRig r(std::nullopt);
    r.prefs.demoAttachState = 1;
    std::unique_ptr<CSource> src;
    createSource(src, r.ctx, 0, false, true);
    EXPECT_EQ(src->SubMode(), 1);
    std::vector<uint8_t> thumb(94 * 68 * 4);
    ASSERT_EQ(src->GrabThumbnail(thumb.data()), 0);
    std::set<uint32_t> colours;
    for (size_t i = 0; i < thumb.size(); i += 4) {
        EXPECT_EQ(thumb[i], 0);
        colours.insert(thumb[i + 1] << 16 | thumb[i + 2] << 8 | thumb[i + 3]);
    }
    EXPECT_EQ(colours.size(), 1u);

    std::vector<uint8_t> red(CDemoSource::kLivePlaneBytes), green(CDemoSource::kLivePlaneBytes);
    ASSERT_EQ(src->GrabLive(red.data(), green.data(), true), 0);
    EXPECT_EQ(red[100], 45);
    EXPECT_EQ(green[100], 136);
    EXPECT_EQ(r.digitizer.capturePlane()[100], 187);
    // Without buffers only the capture plane is checked, and it holds 45 times the number of grabs
    // so far: 90 on the second. Four more make six, and 45 * 6 = 270 wraps to 270 % 255 = 15.
    ASSERT_EQ(src->GrabLive(nullptr, nullptr, false), 0);
    EXPECT_EQ(r.digitizer.capturePlane()[CDemoSource::kLivePlaneBytes - 1], 90);
    for (int i = 0; i < 4; ++i)
        src->GrabLive(nullptr, nullptr, false);
    EXPECT_EQ(r.digitizer.capturePlane()[0], (45 * 6) % 255);

    // Record requests are reported back once, as asked.
    ASSERT_EQ(src->Record(17, true, false, true), 0);
    TrackInfoRecord info;
    src->TrackInfo(info);
    EXPECT_EQ(info.track, 17);
    EXPECT_EQ(info.mode, kModeFrame);
    EXPECT_EQ(info.date, static_cast<int32_t>(r.clock.wallSeconds()));
}

}  // namespace
}  // namespace orv::source
