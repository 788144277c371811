#include "imagemem/virtual_image.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <vector>

#include "imagemem/imagemem_testing.h"

namespace fs = std::filesystem;

namespace orv::imagemem {
namespace {

using testing::ImageTest;
using testing::pattern;

constexpr std::uint16_t kLO = MakeTag("LO");

// Fills every row with the pattern of `seed` (colour pixels keep byte 0 at 0).
void fill(CVirtualImage& image, int seed)
{
    image.Lock(kLO);
    for (int r = 0; r < image.GetHeight(); ++r) {
        std::uint8_t* row = image.RowForWrite(r);
        for (std::uint32_t i = 0; i < image.MemoryRowBytes(); ++i)
            row[i] = image.GetType() == IMAGE_RGB32 && i % 4 == 0 ? 0 : pattern(seed, r, i);
    }
    image.Unlock(kLO);
}

// The first row that differs from the pattern, or -1.
int firstBadRow(CVirtualImage& image, int seed)
{
    int bad = -1;
    image.Lock(kLO);
    for (int r = 0; r < image.GetHeight() && bad < 0; ++r) {
        const std::uint8_t* row = image.RowForRead(r);
        for (std::uint32_t i = 0; i < image.MemoryRowBytes() && bad < 0; ++i)
            if (row[i] != (image.GetType() == IMAGE_RGB32 && i % 4 == 0 ? 0 : pattern(seed, r, i)))
                bad = r;
    }
    image.Unlock(kLO);
    return bad;
}

TEST_F(ImageTest, CreateRefusesImpossibleSizesAndLaysOutTheBackingFile)
{
    struct Case {
        int w, h, type, want;
    };
    const Case cases[] = {
        {7, 100, IMAGE_GREY8, 99}, {100, 7, IMAGE_RGB32, 99}, {8, 8, IMAGE_GREY8, 0},
        {16384, 8, IMAGE_RGB32, 0}, {16385, 8, IMAGE_RGB32, 99}, {64, 64, 24, 99},
    };
    for (const Case& c : cases) {
        CVirtualImage image(memory);
        EXPECT_EQ(image.Create(dir.string(), c.w, c.h, c.type), c.want) << c.w << "x" << c.h << "/" << c.type;
    }
    EXPECT_EQ(backingFiles(), 0) << "every image deleted its file";

    CVirtualImage image(memory);
    ASSERT_EQ(image.Create(dir.string(), 21, 10, IMAGE_RGB32), 0);
    EXPECT_FALSE(image.IsOpen());
    const fs::path path = image.FullPath();
    EXPECT_EQ(fs::path(path).filename().string().substr(0, 4), "~SV_");
    EXPECT_EQ(fs::file_size(path), 18u + 3 * 21 * 10);
    std::ifstream in(path, std::ios::binary);
    unsigned char h[18];
    in.read(reinterpret_cast<char*>(h), 18);
    EXPECT_EQ(std::vector<unsigned char>(h, h + 14),
              (std::vector<unsigned char>{21, 0, 10, 0, 32, 0, 84, 0, 0, 0, 0, 0, 0, 0}));
    ASSERT_EQ(image.Open(2), 0);
    EXPECT_EQ(image.GetWidth(), 21);
    EXPECT_EQ(image.GetType(), IMAGE_RGB32);
    EXPECT_EQ(image.MemoryRowBytes(), 84u);
    EXPECT_EQ(image.FileRowBytes(), 63u);
}

TEST_F(ImageTest, EveryRowSurvivesCloseAndOpen)
{
    for (int type : {IMAGE_GREY8, IMAGE_RGB32}) {
        for (bool owns : {true, false}) {
            SCOPED_TRACE(::testing::Message() << "type " << type << (owns ? " owning" : " borrowing"));
            auto image = newImage(2000, 123, type);
            if (!owns)
                memory.TakeResident(*image);
            EXPECT_EQ(image->OwnerTag(), owns ? kTagOwns : kTagNone);
            fill(*image, type + owns);
            image->SetSelection({1, 2, 3, 4});
            image->Close();
            EXPECT_EQ(image->Open(2), 0);
            EXPECT_TRUE(image->GetSelection().IsEmpty()) << "Open empties the selection";
            if (owns)
                memory.GiveResident(*image);
            EXPECT_EQ(firstBadRow(*image, type + owns), -1);
            // The file holds three bytes per colour pixel, row after row.
            image->Close();
            std::ifstream in(image->FullPath(), std::ios::binary);
            in.seekg(18 + 77 * image->FileRowBytes() + 3);
            const int want = type == IMAGE_RGB32 ? pattern(type + owns, 77, 5) : pattern(type + owns, 77, 3);
            EXPECT_EQ(in.get(), want);
            const fs::path path = image->FullPath();
            image.reset();
            EXPECT_FALSE(fs::exists(path)) << "destruction deletes the backing file";
        }
    }
    EXPECT_TRUE(internalErrors.empty());
}

TEST_F(ImageTest, RowRequestsOutsideALockOrTheImageAreReportedAndHarmless)
{
    auto image = newImage(16, 16, IMAGE_GREY8);
    fill(*image, 3);
    std::uint8_t* row = image->RowForRead(0);
    ASSERT_NE(row, nullptr);
    std::memset(row, 0xFF, 16);
    image->RowForWrite(1)[0] = 0xFF;
    image->Lock(kLO);
    image->RowForRead(-1)[0] = 0xFF;
    image->RowForWrite(16)[15] = 0xFF;
    image->RowForRead(32767);
    image->Unlock(kLO);
    EXPECT_EQ(internalErrors, (std::vector<std::string>{"VIMF No. 60", "VIMF No. 61", "VIMF No. 2", "VIMF No. 2",
                                                        "VIMF No. 2"}));
    EXPECT_EQ(firstBadRow(*image, 3), -1) << "the misdirected writes touched no row of the image";
}

TEST_F(ImageTest, SequentialAndBackwardRequestsMoveTheWindowByThePolicy)
{
    // Grey, 1000 wide: 65 rows per segment, so a 70 000-byte block holds
    // 65 + 4464 div 1000 = 69 rows.
    CVirtualImage image(memory);
    ASSERT_EQ(image.Create(dir.string(), 1000, 300, IMAGE_GREY8), 0);
    ASSERT_EQ(image.Open(2), 0);
    EXPECT_EQ(image.RowsPerSegment(), 65);
    EXPECT_EQ(image.BytesForRows(8), 8000u);
    EXPECT_EQ(image.BytesForRows(130), 131072u);
    EXPECT_EQ(image.BytesForRows(69), 65536u + 4000u);
    memory.Pool().AllocateSize(70000);
    image.Lock(kLO);
    EXPECT_EQ(image.Capacity(), 69);
    EXPECT_EQ(image.OwnerTag(), kLO);

    struct Step {
        int row, start, end;
    };
    const Step steps[] = {
        {60, 0, 68},      // far ahead of an empty window: jump, loading to its end
        {10, 10, 59},     // a skipped row inside the window: restart there, 50 rows
        {0, 0, 9},        // backwards close to row 0: the 10 rows from 0
        {1, 0, 9},        // resident: no load
        {10, 0, 59},      // forwards: 50 rows per load
        {60, 0, 68},      // fills the window
        {69, 69, 118},    // full: a new window at the requested row
        {60, 51, 60},     // backwards: the 10 rows ending at it
        {200, 200, 249},  // outside the window: restart
        {260, 200, 268},  // inside the window's room: load on to its end
        {290, 290, 299},  // a load stops at the last row
    };
    for (const Step& s : steps) {
        image.RowForWrite(s.row)[0] = static_cast<std::uint8_t>(s.row);
        EXPECT_EQ(image.WindowStart(), s.start) << "row " << s.row;
        EXPECT_EQ(image.WindowEnd(), s.end) << "row " << s.row;
    }
    image.Unlock(kLO);
    image.Lock(kLO);
    for (const Step& s : steps)
        EXPECT_EQ(image.RowForRead(s.row)[0], static_cast<std::uint8_t>(s.row));
    image.Unlock(kLO);
    EXPECT_TRUE(internalErrors.empty());
}

TEST_F(ImageTest, ColourRowsNeverStraddleASegment)
{
    // 2000 colour pixels are 8000 bytes: 8 rows per segment, and the 8-row
    // minimum is one whole segment.
    CVirtualImage image(memory);
    ASSERT_EQ(image.Create(dir.string(), 2000, 40, IMAGE_RGB32), 0);
    ASSERT_EQ(image.Open(2), 0);
    EXPECT_EQ(image.RowsPerSegment(), 8);
    EXPECT_EQ(image.BytesForRows(8), 65536u);
    EXPECT_EQ(image.BytesForRows(9), 65536u + 8000u);
    memory.Pool().AllocateSize(2 * 65536 + 63999);  // 7 rows in the last segment
    fill(image, 9);
    image.Lock(kLO);
    EXPECT_EQ(image.Capacity(), 2 * 8 + 7);
    const std::uint8_t* row8 = image.RowForRead(8);
    const std::uint8_t* row9 = image.RowForRead(9);
    EXPECT_EQ(row9 - row8, 8000);
    EXPECT_EQ((row8 - image.RowForRead(0)), 65536) << "row 8 starts the second segment";
    image.Unlock(kLO);
    EXPECT_EQ(firstBadRow(image, 9), -1);
}

TEST_F(ImageTest, RunsOverManySegmentsReachTheFileRowForRow)
{
    // Grey rows of 1024 bytes fill their segments exactly, so a run's pieces
    // meet in memory; the other widths leave a gap at each segment's end.
    struct Case {
        int width, type;
    };
    for (const Case c : {Case{1024, IMAGE_GREY8}, Case{1000, IMAGE_GREY8}, Case{1024, IMAGE_RGB32},
                         Case{700, IMAGE_RGB32}}) {
        SCOPED_TRACE(::testing::Message() << c.width << " type " << c.type);
        auto image = newImage(c.width, 300, c.type);
        fill(*image, 5);
        // Half the rows changed again and written back a few at a time, as
        // at idle; their memory copies must stay valid.
        image->Lock(kLO);
        for (int r = 0; r < 300; r += 2)
            std::memset(image->RowForWrite(r) + (c.type == IMAGE_RGB32 ? 1 : 0), 0x3C, 1);
        image->Unlock(kLO);
        for (int i = 0; i < 40; ++i)
            image->WriteBackRows(8);
        image->Lock(kLO);
        for (int r = 0; r < 300; r += 2)
            ASSERT_EQ(image->RowForRead(r)[c.type == IMAGE_RGB32 ? 1 : 0], 0x3C) << r;
        image->Unlock(kLO);
        image->Close();

        // Every file row holds what its memory row held, packed.
        std::ifstream in(image->FullPath(), std::ios::binary);
        std::vector<char> fileRow(image->FileRowBytes());
        in.seekg(18);
        int bad = -1;
        for (int r = 0; r < 300 && bad < 0; ++r) {
            in.read(fileRow.data(), static_cast<std::streamsize>(fileRow.size()));
            for (std::uint32_t j = 0; j < fileRow.size() && bad < 0; ++j) {
                const std::uint32_t m = c.type == IMAGE_RGB32 ? j / 3 * 4 + 1 + j % 3 : j;
                const std::uint8_t want = r % 2 == 0 && j == 0 ? 0x3C : pattern(5, r, m);
                if (static_cast<std::uint8_t>(fileRow[j]) != want)
                    bad = r;
            }
        }
        EXPECT_EQ(bad, -1);
        EXPECT_EQ(image->Open(2), 0);
        memory.GiveResident(*image);
        image->Lock(kLO);
        EXPECT_EQ(image->RowForRead(299)[c.type == IMAGE_RGB32 ? 1 : 0], pattern(5, 299, c.type == IMAGE_RGB32 ? 1 : 0));
        image->Unlock(kLO);
    }
    EXPECT_TRUE(internalErrors.empty()) << internalErrors.front();
}

TEST_F(ImageTest, RowsNeverWrittenAreNotRead)
{
    auto image = newImage(64, 64, IMAGE_GREY8);
    fs::resize_file(image->FullPath(), 18);  // a read would now fail
    image->Lock(kLO);
    image->RowForRead(10);
    image->RowForWrite(3)[0] = 42;
    image->Unlock(kLO);
    EXPECT_TRUE(internalErrors.empty()) << internalErrors.front();
    EXPECT_EQ(image->PagingError(), 0);
}

TEST_F(ImageTest, ABackingFileChangedBehindTheProgramGivesCodesNotCorruption)
{
    {
        // Truncated while open: the read is reported and the rows read black.
        auto image = newImage(64, 64, IMAGE_RGB32);
        memory.TakeResident(*image);
        fill(*image, 1);
        fs::resize_file(image->FullPath(), 18 + 10 * image->FileRowBytes());
        image->Lock(kLO);
        const std::uint8_t* row = image->RowForRead(40);
        EXPECT_EQ(row[1] | row[2] | row[3], 0);
        image->Unlock(kLO);
        EXPECT_EQ(image->PagingError(), kFileEndOfFile);
        ASSERT_FALSE(internalErrors.empty());
        EXPECT_EQ(internalErrors.back(), "VIMF No. 40");
        image->Close();
        EXPECT_EQ(image->Open(2), kFileEndOfFile) << "a short file is refused";
        EXPECT_FALSE(image->IsOpen());
    }
    {
        // Deleted: the open file lives on; opening it again finds nothing.
        auto image = newImage(32, 32, IMAGE_GREY8);
        fill(*image, 2);
        fs::remove(image->FullPath());
        EXPECT_EQ(firstBadRow(*image, 2), -1);
        image->Close();
        EXPECT_EQ(image->Open(2), kFileNotFound);
    }
    {
        // A header that describes no valid image.
        auto image = newImage(32, 32, IMAGE_GREY8);
        image->Close();
        {
            std::fstream f(image->FullPath(), std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(4);
            f.put(24);
        }
        EXPECT_EQ(image->Open(2), kFileGeneric);
    }
}

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }

private:
    rlimit saved_{};
};

TEST_F(ImageTest, AFullDiskGivesDiskFull)
{
    {
        FileSizeLimit limit(100000);
        CVirtualImage image(memory);
        EXPECT_EQ(image.Create(dir.string(), 1000, 200, IMAGE_GREY8), kFileDiskFull);
        EXPECT_EQ(backingFiles(), 0) << "a file whose length cannot be set is deleted";
    }
    auto image = newImage(1000, 200, IMAGE_GREY8);
    memory.TakeResident(*image);
    {
        FileSizeLimit limit(18 + 100 * 1000);
        fill(*image, 4);
    }
    EXPECT_EQ(image->PagingError(), kFileDiskFull);
    ASSERT_FALSE(internalErrors.empty());
    EXPECT_EQ(internalErrors.back(), "VIMF No. 41");
}

}  // namespace
}  // namespace orv::imagemem
