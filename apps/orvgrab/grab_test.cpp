// orvgrab's archiving against the simulated sources: the files and the index
// it writes, the pictures in them, and how it reports what fails.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "apps/orvgrab/grab.h"
#include "card/digitize/sim_rig.h"
#include "formats/tiff_io.h"
#include "imagemem/image_memory.h"
#include "sim/sample.h"
#include "win/kernel/shell_hooks.h"
#include "win/kernel/system.h"

namespace orv::grab {
namespace {

namespace fs = std::filesystem;

// Each test works in a folder tree of its own and reads results from the fixture. The Grabber
// lives only inside run(), so its entries and failed tracks are copied out before it goes; the
// saved files and the index are read back from disk.
class GrabTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name together keep tests that run in parallel processes from
        // deleting each other's folders.
        dir = fs::temp_directory_path() / ("orvgrab-test-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A process id can come round again, so a tree left by a run that crashed is cleared
        // first.
        fs::remove_all(dir);
        fs::create_directories(dir / "work");
        // The backing files of the image memory go to the work folder, apart from the saved
        // pictures. The `out` folder is left for the grabber to create.
        win::SetWindowsDirectory(dir / "work");
    }
    void TearDown() override { fs::remove_all(dir); }

    // Replaces any output folder in `o`. A second call in the same test overwrites `entries` and
    // `failed`, but `progress` and `errors` keep the text of the earlier run.
    int run(rig::SimRig& r, Options o, int kind)
    {
        o.out = dir / "out";
        Grabber g(r.card, r.clock, r.digitizer, memory, progress, errors);
        const int status = g.run(o, kind, false);
        entries = g.entries();
        failed = g.failedTracks();
        return status;
    }
    // The picture of a saved file at quarter resolution against the converter
    // model, for the colour reference pair (`high`, 76).
    int worstDifference(const std::string& file, const sim::Frame& pic, int high = 235)
    {
        formats::CTiffReader reader;
        reader.SetFileName(file, (dir / "out").string());
        EXPECT_EQ(reader.Open(imagemem::CNamedFile::kRead), 0);
        EXPECT_EQ(reader.ReadHeader(), 0);
        const formats::FileInfo info = reader.GetFileInfo();
        // These sizes hold for a PAL picture digitized with code 4, so a test that uses this
        // helper must run with that resolution.
        EXPECT_EQ(info.width, 190);
        EXPECT_EQ(info.height, 138);
        std::vector<uint8_t> row(static_cast<size_t>(info.width) * 4);
        reader.ReadColourRow(-1, nullptr);
        int worst = 0;
        for (int y = 0; y < info.height; ++y) {
            EXPECT_EQ(reader.ReadColourRow(y, row.data()), 0);
            for (int x = 0; x < info.width; ++x)
                for (int c = 0; c < 3; ++c)
                {
                    const int level = rig::expectedSample(pic, sim::Standard::Pal, 4, x, y, c);
                    // Stretches the span from 76 to `high` to 159 steps. With 235 the factor is
                    // 159/159 and the level stays as it is; with 219 it is 159/143, so level 100
                    // becomes 111, and level 230 gives 256, which is held at 255.
                    const long code = std::min(255L, std::lround(level * 159.0 / (high - 76)));
                    // A pixel takes four bytes and its first is not compared: x = 2, c = 1 reads
                    // byte 10. The difference is taken in long, so a code below the expected one
                    // does not wrap round.
                    worst = std::max(worst, static_cast<int>(std::abs(row[4 * x + 1 + c] - code)));
                }
        }
        return worst;
    }
    std::string index()
    {
        // A missing index reads as an empty string, so a comparison with the expected text fails
        // without a separate check for the file.
        std::ifstream in(dir / "out" / "index.tsv");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path dir;
    imagemem::CImageMemory memory;
    // Never cleared by run(), so a test that compares the whole text after an earlier run has to
    // empty the stream itself.
    std::ostringstream progress, errors;
    std::vector<Entry> entries;
    std::vector<int> failed;
};

// Seconds counted from day 0 of daysFromCivil: 12:30 adds 43200 + 1800 = 45000 to the start of the
// day. The sum is 64 bits wide, while the grabber's dates are 32, hence the casts where the two
// meet.
int64_t at(int y, int mo, int d, int h, int mi) { return source::daysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60; }

TEST(FileNames, TrackAndPhotoDate)
{
    const int32_t date = static_cast<int32_t>(at(1994, 5, 21, 12, 30));
    EXPECT_EQ(fileName({source::kModeFrame, 7, date}), "track07-08_1994-05-21_1230.tif");
    EXPECT_EQ(fileName({source::kModeField, 12, 0}), "track12.tif");
    EXPECT_EQ(fileName({source::kModeField, 50, date}), "track50_1994-05-21_1230.tif");
    // Track 0 is named without a number, and date 0 means no date, in the name as well as in the
    // text.
    EXPECT_EQ(fileName({source::kModeNone, 0, 0}), "live.tif");
    EXPECT_EQ(dateText(date), "1994-05-21 12:30");
    EXPECT_EQ(dateText(0), "-");
}

TEST_F(GrabTest, ArchivesEveryPictureOfATK900Disk)
{
    rig::SimRig r;
    const sim::Frame a = rig::structuredPicture(sim::Standard::Pal, 0);
    const sim::Frame b = rig::structuredPicture(sim::Standard::Pal, 2);
    const sim::Frame c = rig::flatPicture(sim::Standard::Pal, 30, 140, 220);
    r.machine.disk().recordField(3, a, at(1994, 5, 21, 12, 30));
    r.machine.disk().recordFrame(5, b, at(1995, 1, 2, 8, 5));
    // The three pictures differ, so a file saved from the wrong track shows up in the comparison.
    // Date 0 records this one as undated.
    r.machine.disk().recordField(11, c, 0);
    ASSERT_EQ(run(r, {.code = 4}, source::kKindTK900), 0) << errors.str();
    // Four tracks are in use but three pictures are expected: track 6 is the second half of the
    // frame on 5 and must not be archived again.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].file, "track03_1994-05-21_1230.tif");
    EXPECT_EQ(entries[1].file, "track05-06_1995-01-02_0805.tif");
    EXPECT_EQ(entries[2].file, "track11.tif");
    EXPECT_EQ(worstDifference(entries[0].file, a), 0);
    EXPECT_EQ(worstDifference(entries[1].file, b), 0);
    EXPECT_EQ(worstDifference(entries[2].file, c), 0);
    // The track column gives just the first track of a frame, while its file name gives both.
    EXPECT_EQ(index(),
              "track\tmode\tdate\tfile\n"
              "3\tfield\t1994-05-21 12:30\ttrack03_1994-05-21_1230.tif\n"
              "5\tframe\t1995-01-02 08:05\ttrack05-06_1995-01-02_0805.tif\n"
              "11\tfield\t-\ttrack11.tif\n");
    EXPECT_NE(progress.str().find("track 05: frame, 1995-01-02 08:05 -> track05-06_1995-01-02_0805.tif"),
              std::string::npos);
}

TEST_F(GrabTest, ArchivesTheSampleDisk)
{
    rig::SimRig r;
    r.machine.disk() = sim::makeSampleDisk(sim::Standard::Pal);
    ASSERT_EQ(run(r, {.code = 4}, source::kKindTK900), 0) << errors.str();
    int pictures = 0;
    for (int t = 1; t <= sim::kTracks; ++t) {
        const sim::TrackMode m = r.machine.disk().track(t).mode;
        // A frame counts once, at its first track; its second track and tracks in other modes add
        // 0.
        pictures += m == sim::TrackMode::Field || m == sim::TrackMode::FrameFirst;
    }
    // Checked before the loop, which looks only at what was saved and would not notice a picture
    // left out.
    ASSERT_EQ(static_cast<int>(entries.size()), pictures);
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.file);
        const sim::Track& t = r.machine.disk().track(e.track);
        EXPECT_EQ(e.mode, t.mode == sim::TrackMode::FrameFirst ? source::kModeFrame : source::kModeField);
        // The seconds are cut off, not rounded: a date of 3659 is expected back as 3600.
        EXPECT_EQ(e.date, static_cast<int32_t>(t.date - t.date % 60)) << "the camera reports whole minutes";
        EXPECT_EQ(worstDifference(e.file, r.machine.disk().play(e.track)), 0);
    }
}

TEST_F(GrabTest, OneTrackAndBlankTracks)
{
    rig::SimRig r;
    const sim::Frame a = rig::structuredPicture(sim::Standard::Pal, 1);
    r.machine.disk().recordField(9, a, at(2001, 12, 31, 23, 59));
    ASSERT_EQ(run(r, {.track = 9, .code = 4}, source::kKindTK900), 0) << errors.str();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(worstDifference(entries[0].file, a), 0);

    // Asking for a blank track by number is a failure, whereas a run over the whole disk passes
    // blank tracks and still returns 0.
    EXPECT_EQ(run(r, {.track = 10, .code = 4}, source::kKindTK900), kExitSomeFailed);
    EXPECT_EQ(failed, std::vector<int>{10});
    EXPECT_NE(errors.str().find("track 10: the track is blank"), std::string::npos);
}

TEST_F(GrabTest, PlayerByTrackNumber)
{
    const sim::Frame a = rig::structuredPicture(sim::Standard::Pal, 3);
    {
        rig::SimRig r(sim::Model::PV700);
        r.machine.disk().recordFrame(2, a, at(1994, 5, 21, 9, 0));
        r.machine.disk().recordField(4, a, 0);
        ASSERT_EQ(run(r, {.code = 4}, source::kKindPV700), 0) << errors.str();
        ASSERT_EQ(entries.size(), 2u);
        // The frame was recorded at 09:00, yet the name says 1200: with this player the day is
        // kept but the time of the recording is not, and noon stands in for it.
        EXPECT_EQ(entries[0].file, "track02-03_1994-05-21_1200.tif");
        EXPECT_EQ(entries[1].file, "track04.tif");
        // The player keeps the card's start-up colour pair (219, 76).
        EXPECT_EQ(worstDifference(entries[1].file, a, 219), 0);
    }
}

TEST_F(GrabTest, CountingCameraFoundByDetection)
{
    const sim::Frame a = rig::structuredPicture(sim::Standard::Pal, 3);
    {
        // Started as a TK-900, the run finds the TK-400 and counts its tracks.
        rig::SimRig r(sim::Model::TK400);
        // Track 2 stays blank, so the count has to pass a gap and the second picture must still be
        // named track03, not track02.
        r.machine.disk().recordField(1, a, 0);
        r.machine.disk().recordField(3, a, 0);
        ASSERT_EQ(run(r, {.code = 4}, source::kKindTK900), 0) << errors.str();
        EXPECT_NE(progress.str().find("found a TK-400"), std::string::npos);
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0].file, "track01.tif");
        EXPECT_EQ(entries[1].file, "track03.tif");
    }
}

TEST_F(GrabTest, KeepsGoingPastATrackThatFails)
{
    rig::SimRig r;
    const sim::Frame a = rig::structuredPicture(sim::Standard::Pal);
    for (int t : {1, 2, 3})
        r.machine.disk().recordField(t, a, 0);
    // The count takes one hook call for each digitized line. Three components of 138 lines make
    // 414 calls for the first picture, so call 514 falls in the second one. The equality holds
    // once, so the third picture is not disturbed.
    int lines = 0;
    // The hook refers to `lines` and `r`, so it is declared after them and is removed before they
    // go.
    win::ScopedWaitCursorHook hook([&] {
        // Halfway through the second picture the card loses lines for a while.
        if (++lines == 3 * 138 + 100)
            r.machine.card().failNextLines(8);
    });
    EXPECT_EQ(run(r, {.code = 4}, source::kKindTK900), kExitSomeFailed);
    EXPECT_EQ(failed, std::vector<int>{2});
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].track, 3);
    EXPECT_NE(progress.str().find("track 02: failed: Error while digitizing."), std::string::npos);
}

TEST_F(GrabTest, ClearMessagesWhenCardOrSourceDoNotAnswer)
{
    {
        rig::SimRig r;
        r.machine.setCardPresent(false);
        // The wait is measured on the rig's clock, which limits how long the search for the card
        // may take to under 12 seconds.
        const uint64_t start = r.nowUs();
        EXPECT_EQ(run(r, {}, source::kKindTK900), kExitNoCard);
        EXPECT_EQ(errors.str(), "orvgrab: the digitizer card does not answer at 300h\n");
        EXPECT_LT(r.nowUs() - start, 12'000'000u);
    }
    {
        // The message above was compared as a whole; without this the next check would search both
        // runs' text.
        errors.str("");
        // A rig without a model has a card but no source, so this run gets past the card and stops
        // one step later, with a different status.
        rig::SimRig r(std::nullopt);
        EXPECT_EQ(run(r, {}, source::kKindTK900), kExitNoSource);
        EXPECT_NE(errors.str().find("the TK-900 does not answer: no video"), std::string::npos) << errors.str();
    }
}

}  // namespace
}  // namespace orv::grab
