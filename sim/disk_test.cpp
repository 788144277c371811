/*
 * Exercises Disk in memory and through real files in a temporary folder. Pictures made of two
 * alternating row values let a test tell from a single byte which field it came from. The file
 * tests save a disk, then load it unchanged or after altering its bytes, and the last test checks
 * the make-up of the sample disk.
 */
#include "sim/disk.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "sim/sample.h"

namespace orv::sim {
namespace {

namespace fs = std::filesystem;

struct TempDir {
    TempDir()
    {
        // mkdtemp overwrites the X's in place, so the template must be a writable array.
        char tmpl[] = "/tmp/orv-disk-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
    fs::path path;
};

// Even rows hold a and odd rows b, so field 0 is all a and field 1 all b.
Frame stripes(Standard s, uint8_t a, uint8_t b)
{
    const VideoTiming& t = timing(s);
    Frame f(t.width, t.height);
    for (int y = 0; y < t.height; ++y)
        for (int x = 0; x < t.width * 3; ++x)
            f.row(y)[x] = static_cast<uint8_t>(y % 2 ? b : a);
    return f;
}

TEST(Disk, RecordPlayAndErase)
{
    Disk d(Standard::Ntsc);
    d.recordFrame(3, stripes(Standard::Ntsc, 10, 200), 1000);
    d.recordField(5, stripes(Standard::Ntsc, 60, 90), 2000);
    EXPECT_EQ(d.track(3).mode, TrackMode::FrameFirst);
    EXPECT_EQ(d.track(4).mode, TrackMode::FrameSecond);
    EXPECT_EQ(d.lastRecorded(), 5);
    const Frame frame = d.play(3);
    EXPECT_EQ(frame.row(0)[0], 10);
    EXPECT_EQ(frame.row(1)[0], 200);
    // A field plays in both fields.
    const Frame field = d.play(5);
    // Only field 0 was kept, so row 1 shows 60 as well and the 90 of the odd rows is gone.
    EXPECT_EQ(field.row(0)[0], 60);
    EXPECT_EQ(field.row(1)[0], 60);
    EXPECT_EQ(d.play(1).row(7)[5], 0);
    d.erase(4);  // the second half takes the whole frame with it
    EXPECT_EQ(d.track(3).mode, TrackMode::Empty);
    EXPECT_EQ(d.track(4).mode, TrackMode::Empty);
    EXPECT_THROW(d.recordFrame(50, stripes(Standard::Ntsc, 1, 2), 0), DiskError);
}

TEST(Disk, FileRoundTripWritesSafely)
{
    TempDir dir;
    // Neither a nor b exists yet, so save has to create both.
    const fs::path file = dir.path / "a" / "b" / "disk.svd";
    Disk d(Standard::Pal);
    d.recordField(1, stripes(Standard::Pal, 1, 2), 123456);
    d.recordFrame(7, stripes(Standard::Pal, 3, 4), 99);
    d.setWriteProtected(true);
    d.save(file);
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
    const Disk e = Disk::load(file);
    EXPECT_EQ(e.standard(), Standard::Pal);
    EXPECT_TRUE(e.writeProtected());
    // Goes through the empty tracks too, which must come back with no field data.
    for (int n = 1; n <= kTracks; ++n) {
        EXPECT_EQ(e.track(n).mode, d.track(n).mode) << n;
        EXPECT_EQ(e.track(n).date, d.track(n).date);
        EXPECT_EQ(e.track(n).field.rgb, d.track(n).field.rgb);
    }
}

TEST(Disk, DamagedAndForeignFilesAreRefused)
{
    TempDir dir;
    const fs::path good = dir.path / "good.svd";
    Disk d(Standard::Ntsc);
    d.recordField(2, stripes(Standard::Ntsc, 5, 6), 1);
    d.save(good);
    std::ifstream in(good, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto write = [&](const std::string& name, std::string content) {
        std::ofstream(dir.path / name, std::ios::binary) << content;
        return dir.path / name;
    };
    std::string flipped = bytes;
    // Byte 5000 is past the 832 bytes of header and records, in the field data, so only the
    // checksum can catch the change.
    flipped[5000] ^= 0x40;
    std::string badVersion = bytes;
    // Low byte of the version. The checksum is left stale, which works because load tests the
    // version first.
    badVersion[8] = 2;
    struct Case {
        fs::path file;
        const char* why;
    };
    // The halved file still has a whole header, so it gets as far as the checksum; the text is
    // shorter than 836 bytes and fails at once.
    for (const Case& c : {Case{write("flip.svd", flipped), "checksum"},
                          Case{write("short.svd", bytes.substr(0, bytes.size() / 2)), "checksum"},
                          Case{write("text.svd", "P6\n768 576\n255\n"), "header"},
                          Case{write("version.svd", badVersion), "version"},
                          Case{dir.path / "missing.svd", "cannot open"}}) {
        try {
            Disk::load(c.file);
            ADD_FAILURE() << c.file << " was accepted";
        } catch (const DiskError& e) {
            EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.file.filename().string()), std::string::npos);
        }
    }
}

TEST(Disk, SampleDiskHoldsFieldsFramesDatesAndBlanks)
{
    const Disk d = makeSampleDisk(Standard::Ntsc);
    int pictures = 0, frames = 0, blanks = 0;
    // Stops at the last recorded track, so blanks counts gaps between pictures and not the unused
    // end.
    for (int n = 1; n <= d.lastRecorded(); ++n) {
        const Track& t = d.track(n);
        if (t.mode == TrackMode::Empty)
            ++blanks;
        // A frame counts as one picture, by its first half.
        if (t.mode == TrackMode::Field || t.mode == TrackMode::FrameFirst) {
            ++pictures;
            EXPECT_NE(t.date, 0);
        }
        frames += t.mode == TrackMode::FrameFirst;
    }
    EXPECT_EQ(pictures, 20);
    EXPECT_GE(frames, 5);
    EXPECT_GE(blanks, 2);
    EXPECT_LT(d.lastRecorded(), kTracks);
}

}  // namespace
}  // namespace orv::sim
