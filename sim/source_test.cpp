// The source models through their remote-control interface.
#include <gtest/gtest.h>

#include <ctime>

#include "sim/cameras.h"

namespace orv::sim {
namespace {

constexpr int64_t kWall = 800'000'000;  // 1995-05-10 06:13:20

Frame flat(Standard s, uint8_t v)
{
    Frame f(timing(s).width, timing(s).height);
    std::fill(f.rgb.begin(), f.rgb.end(), v);
    return f;
}

// Drives a source the way the controller does, with time moving on.
struct Remote {
    Source& src;
    uint64_t t = 1'000'000;
    bool cmd(int c, int p)
    {
        t += 3000;
        return src.command(c, p, false, t, kWall);
    }
    bool key(int k) { return cmd(1, k); }
    std::optional<uint8_t> query(int q)
    {
        if (!cmd(15, 150))
            return std::nullopt;
        t += 3000;
        return src.query(q, t);
    }
    void wait(uint64_t us) { t += us; }
    void idle() { t += 6'000'000; }
};

struct Tk900Rig {
    Tk900Rig()
    {
        disk.recordField(1, flat(Standard::Pal, 10), kWall - 86'400);
        disk.recordFrame(2, flat(Standard::Pal, 20), 0);
        disk.recordField(6, flat(Standard::Pal, 30), 1'262'349'000);  // 2010-01-01 12:30
    }
    Disk disk{Standard::Pal};
    TK900 cam{Standard::Pal, &disk, false};
    Remote r{cam};
};

TEST(SourceTK900, TrackEntryAndSteps)
{
    Tk900Rig rig;
    auto& r = rig.r;
    EXPECT_TRUE(r.key(10));
    EXPECT_TRUE(r.key(6));
    EXPECT_TRUE(r.key(11));
    EXPECT_EQ(rig.cam.track(), 6);
    EXPECT_TRUE(rig.cam.busy(r.t));
    EXPECT_FALSE(r.key(24));  // busy with the move
    r.wait(1'000'000);
    EXPECT_EQ(rig.cam.picture(r.t).row(0)[0], 30);
    // Steps pass over blanks and frame halves and wrap at the recorded end.
    struct Step {
        int key, track;
    };
    for (const Step s : {Step{24, 1}, Step{24, 2}, Step{24, 6}, Step{25, 2}, Step{25, 1}, Step{25, 6}}) {
        EXPECT_TRUE(r.key(s.key));
        EXPECT_EQ(rig.cam.track(), s.track);
        r.wait(1'000'000);
    }
    EXPECT_FALSE(r.key(12));  // not a TK-900 key
    // Typing 0 as key 0 (the DOS program) or 10 (Windows) is the same digit.
    for (int zero : {0, 10}) {
        r.key(zero);
        r.key(2);
        r.key(11);
        EXPECT_EQ(rig.cam.track(), 2);
        r.wait(1'000'000);
    }
}

TEST(SourceTK900, TrackInformationQueries)
{
    Tk900Rig rig;
    auto& r = rig.r;
    r.key(6), r.key(11), r.wait(1'000'000);
    EXPECT_TRUE(r.cmd(2, 6));
    EXPECT_EQ(r.query(5), '0');
    EXPECT_EQ(r.query(6), '6');
    EXPECT_EQ(r.query(7), '0');  // field
    EXPECT_TRUE(r.cmd(2, 7));
    const int date[] = {8, 9, 10, 11, 12, 13, 24, 25, 26, 27};
    std::string digits;
    for (int q : date)
        digits += static_cast<char>(*r.query(q));
    EXPECT_EQ(digits, "0101101230");
    r.key(2), r.key(11), r.wait(1'000'000);
    r.cmd(2, 6);
    EXPECT_EQ(r.query(7), '1');  // frame
    EXPECT_EQ(r.query(2), 0);    // writable
    rig.disk.setWriteProtected(true);
    EXPECT_EQ(r.query(2), 255);
    // Identity answers; a query without its preparation is refused.
    EXPECT_EQ(r.query(16), 'J');
    EXPECT_EQ(r.query(17), 'T');
    EXPECT_EQ(r.query(19), 1);
    EXPECT_FALSE(rig.cam.query(19, r.t + 10).has_value());
    EXPECT_FALSE(r.query(30).has_value());
}

TEST(SourceTK900, RecordsTheExternalPictureAndRefusesMisfits)
{
    Tk900Rig rig;
    auto& r = rig.r;
    const Frame input = flat(Standard::Pal, 77);
    rig.cam.externalPicture(&input);
    // The ORVWIN frame sequence onto track 8.
    EXPECT_TRUE(r.key(17));
    r.wait(300'000);
    EXPECT_TRUE(r.cmd(2, 16));
    EXPECT_TRUE(r.key(14));
    r.wait(300'000);
    EXPECT_TRUE(r.key(75));
    EXPECT_TRUE(r.key(74));
    EXPECT_TRUE(r.cmd(2, 5));
    EXPECT_EQ(r.query(3), '0');
    EXPECT_TRUE(r.key(28));
    r.wait(300'000);
    EXPECT_EQ(r.query(3), '1');
    EXPECT_TRUE(r.cmd(3, 8));
    EXPECT_TRUE(r.key(13));
    EXPECT_EQ(rig.disk.track(8).mode, TrackMode::FrameFirst);
    EXPECT_EQ(rig.disk.track(9).mode, TrackMode::FrameSecond);
    EXPECT_EQ(rig.disk.track(8).date, kWall);
    EXPECT_EQ(rig.disk.play(8).row(100)[300], 77);
    r.idle();
    // A frame does not fit on a used track, and nothing records when protected.
    EXPECT_TRUE(r.key(14));
    r.wait(300'000);
    EXPECT_TRUE(r.cmd(3, 6));
    EXPECT_FALSE(r.key(13));
    EXPECT_TRUE(r.cmd(3, 10));
    rig.disk.setWriteProtected(true);
    EXPECT_FALSE(r.key(13));
    EXPECT_EQ(rig.disk.track(10).mode, TrackMode::Empty);
    // The record set-up keys need record standby.
    r.key(19), r.idle();
    EXPECT_FALSE(r.key(75));
    EXPECT_FALSE(r.cmd(2, 5));
}

TEST(SourceTK900, AnEmptyDiskIsPreparedBeforeItsFirstRecording)
{
    // Onto an empty disk: the set-up keys 75, 74 prepare it so that the first
    // execute records; without them the first execute only prepares it and
    // moves to the target, and key 31 with a second execute records there.
    for (bool setupKeys : {true, false}) {
        SCOPED_TRACE(setupKeys ? "set-up keys" : "execute twice");
        Disk disk{Standard::Pal};
        TK900 cam{Standard::Pal, &disk, false};
        Remote r{cam};
        const Frame input = flat(Standard::Pal, 90);
        cam.externalPicture(&input);
        EXPECT_TRUE(r.key(17));
        r.wait(300'000);  // the program's retrying key transport waits out the busy time
        EXPECT_TRUE(r.key(29));
        r.wait(3'000'000);
        EXPECT_TRUE(r.key(14));
        r.wait(1'500'000);
        if (setupKeys) {
            EXPECT_TRUE(r.key(75));
            EXPECT_TRUE(r.key(74));
        }
        EXPECT_TRUE(r.cmd(2, 5));
        EXPECT_EQ(r.query(3), '0');
        EXPECT_TRUE(r.cmd(3, 5));
        r.wait(100'000);
        EXPECT_TRUE(r.key(13));
        EXPECT_EQ(disk.track(5).mode, setupKeys ? TrackMode::Field : TrackMode::Empty);
        r.wait(3'000'000);
        if (!setupKeys) {
            EXPECT_EQ(cam.track(), 5);
            EXPECT_TRUE(r.key(31));
            r.wait(1'500'000);
            EXPECT_TRUE(r.key(13));
            r.wait(3'000'000);
        }
        EXPECT_TRUE(r.key(19));
        EXPECT_EQ(disk.lastRecorded(), 5);
        EXPECT_EQ(disk.track(5).mode, TrackMode::Field);
        EXPECT_EQ(disk.play(5).row(10)[10], 90);
        for (int t = 1; t <= 50; ++t) {
            if (t != 5) {
                ASSERT_EQ(disk.track(t).mode, TrackMode::Empty) << t;
            }
        }
    }
}

TEST(SourceTK900, CopyEraseAndEraseAll)
{
    Tk900Rig rig;
    auto& r = rig.r;
    // Copy: no external input selected, the current track is the source.
    r.key(1), r.key(11), r.idle();
    r.key(17), r.wait(300'000);
    r.key(14), r.wait(300'000);
    EXPECT_TRUE(r.cmd(3, 12));
    EXPECT_TRUE(r.key(13));
    EXPECT_EQ(rig.disk.track(12).mode, TrackMode::Field);
    EXPECT_EQ(rig.disk.play(12).row(0)[0], 10);
    r.idle();
    // Erase the frame on track 2.
    r.key(2), r.key(11), r.idle();
    EXPECT_TRUE(r.key(30));
    r.wait(300'000);
    EXPECT_TRUE(r.key(13));
    EXPECT_EQ(rig.disk.track(3).mode, TrackMode::Empty);
    r.idle();
    // Erase all runs about 69 s on PAL and only the erase-all key cancels it.
    r.key(17), r.wait(300'000);
    EXPECT_TRUE(r.key(26));
    r.wait(300'000);
    EXPECT_TRUE(r.key(13));
    r.wait(300'000);
    EXPECT_FALSE(r.key(19));
    r.wait(68'000'000);
    EXPECT_EQ(rig.disk.track(1).mode, TrackMode::Field);
    r.wait(2'000'000);
    EXPECT_TRUE(r.cmd(2, 6));  // the next command sees the erase finished
    EXPECT_EQ(rig.disk.lastRecorded(), 0);
}

TEST(SourceTK900, SleepsAfterInactivityAndWakes)
{
    Tk900Rig rig;
    auto& r = rig.r;
    EXPECT_TRUE(rig.cam.video(r.t));
    r.wait(181'000'000);
    EXPECT_FALSE(rig.cam.video(r.t));
    EXPECT_FALSE(r.key(19));
    EXPECT_FALSE(r.query(19).has_value());
    EXPECT_TRUE(r.cmd(2, 3));
    EXPECT_FALSE(rig.cam.video(r.t));  // the picture takes a moment to come
    r.wait(1'600'000);
    EXPECT_TRUE(rig.cam.video(r.t));
    EXPECT_TRUE(r.cmd(2, 2));
    EXPECT_FALSE(rig.cam.video(r.t));
    rig.cam.setDcSupply(false);
    EXPECT_FALSE(r.cmd(2, 3));
}

TEST(SourceTK900, FilmAdaptorVariant)
{
    Disk disk(Standard::Pal);
    TK900 plain(Standard::Pal, &disk, false), film(Standard::Pal, &disk, true);
    Remote a{plain}, b{film};
    EXPECT_FALSE(a.cmd(2, 19));  // no adaptor to check
    EXPECT_TRUE(b.cmd(2, 19));
    EXPECT_TRUE(film.filmAdaptorInUse());
    EXPECT_EQ(b.query(16), '*');
    EXPECT_TRUE(film.video(b.t));  // the slide, without a recorded track
    EXPECT_TRUE(b.key(253));
    EXPECT_FALSE(film.filmMode());
    b.wait(300'000);
    EXPECT_TRUE(b.key(249));
    EXPECT_TRUE(film.filmMode());
    b.wait(200'000'000);
    EXPECT_TRUE(film.video(b.t));  // it does not sleep while the adaptor is on
}

TEST(SourceTK400, StepsOneTrackAtATimeWithinTheDisk)
{
    Disk disk(Standard::Pal);
    TK400 cam(Standard::Pal, &disk);
    Remote r{cam};
    EXPECT_TRUE(r.key(0));
    EXPECT_TRUE(r.key(25));
    EXPECT_EQ(cam.track(), 1);
    for (int i = 0; i < 55; ++i) {
        r.wait(300'000);
        r.key(0);
        EXPECT_TRUE(r.key(24));
    }
    EXPECT_EQ(cam.track(), 50);
    r.wait(300'000);
    EXPECT_TRUE(r.key(1));
    EXPECT_TRUE(r.key(2));
    EXPECT_TRUE(r.key(14));
    EXPECT_EQ(cam.track(), 12);
    r.wait(1'000'000);
    EXPECT_EQ(r.query(16), 'K');
    EXPECT_FALSE(r.query(5).has_value());
    EXPECT_TRUE(r.key(12));
    EXPECT_FALSE(cam.video(r.t));
    EXPECT_TRUE(r.cmd(2, 3));
    r.wait(2'000'000);
    EXPECT_TRUE(cam.video(r.t));
    r.wait(301'000'000);
    EXPECT_FALSE(cam.video(r.t));  // asleep after five minutes without a command
    EXPECT_TRUE(cam.asleep());
}

TEST(SourcePV700, StatusBytesDecodeAsTheProgramReadsThem)
{
    Disk disk(Standard::Pal);
    disk.recordFrame(37, flat(Standard::Pal, 1), 1'262'349'000);  // 2010-01-01
    disk.recordField(12, flat(Standard::Pal, 1), 0);
    PV700 pv(Standard::Pal, &disk);
    Remote r{pv};
    EXPECT_FALSE(pv.video(r.t));  // still spinning up
    r.wait(2'000'000);
    EXPECT_TRUE(pv.video(r.t));
    struct Case {
        int track;
        int mode;  // 1 frame, 2 field, 0 blank
        int day, month, year;
    };
    for (const Case& c : {Case{37, 1, 1, 1, 2010}, Case{12, 2, 0, 0, 0}, Case{5, 0, 0, 0, 0}}) {
        EXPECT_TRUE(r.cmd(0, c.track / 10));
        EXPECT_TRUE(r.cmd(0, c.track % 10));
        EXPECT_TRUE(r.cmd(0, 14));
        r.wait(1'000'000);
        EXPECT_TRUE(r.cmd(0, 138));
        uint8_t b[12];
        for (int q = 20; q < 32; ++q)
            b[q - 20] = r.query(q).value_or(0xEE);
        if (b[0] & 0x1C) {
            EXPECT_EQ(c.mode, 0);
            EXPECT_EQ(b[1], c.track);
            continue;
        }
        EXPECT_EQ((b[1] & 2) ? 1 : 2, c.mode);
        EXPECT_EQ((((b[2] << 1) & 7) | b[1] >> 7) * 10 + ((b[1] >> 3) & 0x0F), c.track);
        if (b[0] & 2) {
            EXPECT_EQ(c.day, 0);
            continue;
        }
        EXPECT_EQ(((b[2] >> 2) & 0x0F) + (b[2] / 64) * 10, c.day);
        EXPECT_EQ((b[3] & 0x0F) + ((b[3] & 0x10) ? 10 : 0), c.month);
        const int yy = (b[4] & 1) * 8 + ((b[4] >> 1) & 0x0F) * 10 + b[3] / 32;
        EXPECT_EQ(yy + (yy >= 50 ? 1900 : 2000), c.year);
    }
    EXPECT_TRUE(r.cmd(0, 10));  // step forward
    EXPECT_EQ(pv.track(), 6);
    pv.eject();
    r.wait(1'000'000);
    EXPECT_EQ(r.query(20), 255);
    EXPECT_FALSE(r.cmd(1, 24));
}

TEST(SourceLive, IdentityAnswers)
{
    LiveCamera desk(Model::DeskImager, Standard::Ntsc), orv(Model::Orv100, Standard::Pal);
    Remote d{desk}, o{orv};
    EXPECT_EQ(d.query(19), 0);
    EXPECT_FALSE(d.query(16).has_value());
    EXPECT_FALSE(d.key(19));
    EXPECT_TRUE(d.cmd(2, 3));
    EXPECT_EQ(o.query(19), 2);
    EXPECT_EQ(o.query(17), 'N');
    EXPECT_TRUE(o.key(5));
    EXPECT_TRUE(desk.video(d.t));
    EXPECT_EQ(desk.picture(d.t).width, 640);
}

TEST(SourceLive, TheDocumentLiesStillAndTheLiveSceneMoves)
{
    LiveCamera desk(Model::DeskImager, Standard::Pal), orv(Model::Orv100, Standard::Pal);
    const Frame still = desk.picture(0);
    EXPECT_EQ(desk.picture(1'500'000).rgb, still.rgb);
    // A quarter period apart the disc has moved; a whole period later it is back.
    const Frame start = orv.picture(0);
    const Frame quarter = orv.picture(1'500'000);
    EXPECT_NE(quarter.rgb, start.rgb);
    EXPECT_EQ(orv.picture(6'000'000).rgb, start.rgb);
    // The disc's left edge on the middle row sits 64 pixels further right.
    auto discStart = [](const Frame& f) {
        const uint8_t* row = f.row(f.height / 2);
        for (int x = 0; x < f.width; ++x)
            if (row[3 * x + 1] == 40)
                return x;
        return -1;
    };
    EXPECT_EQ(discStart(quarter) - discStart(start), 64);
}

}  // namespace
}  // namespace orv::sim
