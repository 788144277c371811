/*
 * Tests loading and saving as a whole, apart from the details of one format. It checks how names
 * map to type codes and how codes map to reader and writer classes. Saves are run on a selection,
 * on a whole image, with a writer that fails on purpose, on a full disk and into a missing
 * directory. A load is run on a file cut in the middle of a row. A hook on the progress reports
 * shows how far each loop got.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include "formats/bmp_io.h"
#include "formats/formats_testing.h"
#include "formats/tiff_io.h"

namespace orv::formats {
namespace {

using testing::Bytes;
using testing::FormatsTest;
using namespace orv::imagemem;
namespace fs = std::filesystem;

TEST(FileTypes, TheCodeComesFromTheExtension)
{
    struct Case {
        const char* name;
        std::uint16_t want;
    };
    // Case is ignored and the whole extension must match, so x.B and x.bm give 0. The dot must be
    // in the last path part: dir.tif/file has no extension.
    const Case cases[] = {
        {"PICTURE.TIFF", kTypeTiff}, {"picture.tif", kTypeTiff}, {"a.bmp", kTypeBmp}, {"x.JPG", kTypeJpeg},
        {".tif", kTypeTiff},          {"x.B", 0},                 {"x.bm", 0},         {"noext", 0},
        {"dir.tif/file", 0},          {"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileTypeFromExtension(c.name), c.want) << c.name;
    // Fixes the codes as plain numbers, so a changed constant fails here.
    EXPECT_EQ(kTypeTiff, 21577);
    EXPECT_EQ(kTypeBmp, 16973);
    EXPECT_EQ(kTypeJpeg, 19024);

    EXPECT_TRUE(dynamic_cast<CTiffReader*>(CreateReader(kTypeTiff).get()));
    EXPECT_TRUE(dynamic_cast<CBmpReader*>(CreateReader(kTypeBmp).get()));
    EXPECT_TRUE(dynamic_cast<CTiffWriter*>(CreateWriter(kTypeTiff).get()));
    EXPECT_TRUE(dynamic_cast<CBmpWriter*>(CreateWriter(kTypeBmp).get()));
    EXPECT_FALSE(CreateReader(0));
    EXPECT_FALSE(CreateWriter(FileTypeFromExtension("x.B")));
    // Keeps the registry's table and the extension lookup in step: every listed extension must
    // lead back to its own code.
    for (const FileTypeEntry& e : KnownFileTypes())
        EXPECT_EQ(FileTypeFromExtension(e.extension), e.code) << e.name;
}

TEST_F(FormatsTest, SaveWritesTheSelectionOrTheWholeImage)
{
    auto image = patternImage(40, 30, IMAGE_RGB32, 6);
    std::vector<std::string> progress;
    // Ordinary row reports, with id 0 and done between 1 and total, are left out. What remains is
    // the opening report for 10 rows and the closing 1/0.
    win::ScopedProgressHook hook([&](int id, const char*, std::int32_t done, std::int32_t total) {
        if (id != 0 || done == 0 || done > total)
            progress.push_back(std::to_string(id) + ":" + std::to_string(done) + "/" + std::to_string(total));
    });

    // Left, top, right, bottom, with the last two exclusive: 25 - 5 = 20 columns and 17 - 7 = 10
    // rows.
    image->SetSelection({5, 7, 25, 17});
    auto writer = CreateWriter(kTypeTiff);
    writer->SetFileName("sel.tif", dir.string());
    ASSERT_EQ(SaveImageToWriter(*writer, 72, true, *image), 0);
    EXPECT_EQ(progress, (std::vector<std::string>{"1026:0/10", "0:1/0"}));
    auto part = load(dir / "sel.tif");
    ASSERT_EQ(part.status, 0);
    ASSERT_EQ(part.info.width, 20);
    ASSERT_EQ(part.info.height, 10);
    const Bytes all = imageBytes(*image);
    const Bytes got = imageBytes(*part.image);
    // At four bytes per pixel a saved row has 80 bytes and a source row 160. Row r of the part
    // starts 7 rows down and 5 pixels, 20 bytes, in.
    for (int r = 0; r < 10; ++r)
        EXPECT_TRUE(std::equal(got.begin() + r * 80, got.begin() + r * 80 + 80, all.begin() + (r + 7) * 160 + 20))
            << "row " << r;

    image->SetSelection({});
    writer->SetFileName("whole.bmp", dir.string());
    auto bmp = CreateWriter(kTypeBmp);
    bmp->SetFileName("whole.bmp", dir.string());
    ASSERT_EQ(SaveImageToWriter(*bmp, 72, true, *image), 0) << "an empty selection saves everything";
    EXPECT_EQ(load(dir / "whole.bmp").info.width, 40);
}

// A writer that fails at a given row, for the failed-save cases.
class FailingWriter : public CTiffWriter {
public:
    explicit FailingWriter(int failAt) : failAt_(failAt) {}
    int WriteGreyRow(const std::uint8_t* source) override
    {
        // The count starts at 0, so with failAt 5 five rows are written and the sixth call fails.
        return rows_++ == failAt_ ? kFileHardIO : CTiffWriter::WriteGreyRow(source);
    }

private:
    int failAt_;
    int rows_ = 0;
};

TEST_F(FormatsTest, AFailedSaveKeepsTheOldFileAndLeavesNothingBehind)
{
    auto image = patternImage(32, 32, IMAGE_GREY8, 7);
    const Bytes old = {'o', 'l', 'd'};
    testing::writeFile(dir / "keep.tif", old);
    // Counts the entries whose names do not begin with ~SV_; rfind with position 0 tests the start
    // of the name alone.
    auto filesInDir = [&] {
        int n = 0;
        for (const auto& e : fs::directory_iterator(dir))
            n += e.path().filename().string().rfind("~SV_", 0) != 0;
        return n;
    };

    FailingWriter failing(5);
    failing.SetFileName("keep.tif", dir.string());
    EXPECT_EQ(SaveImageToWriter(failing, 72, false, *image), kFileHardIO);
    EXPECT_EQ(testing::readFile(dir / "keep.tif"), old);
    EXPECT_EQ(filesInDir(), 1) << "no partial file";
    // The writer must carry its target's name again after the failure.
    EXPECT_EQ(failing.FileName(), "keep.tif");

    // A disk that fills up in the middle of the rows.
    {
        // Writing past the file size limit raises SIGXFSZ, which ends the process by default.
        // Ignored, it turns into a failed write that the save can report.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit limit = saved;
        // The limit falls inside the sixth row: 428 bytes of preamble and five rows of 32 make
        // 588.
        limit.rlim_cur = 600;
        setrlimit(RLIMIT_FSIZE, &limit);
        auto writer = CreateWriter(kTypeTiff);
        writer->SetFileName("keep.tif", dir.string());
        const int result = SaveImageToWriter(*writer, 72, false, *image);
        // Put back at once, because the successful save further down writes 1452 bytes.
        setrlimit(RLIMIT_FSIZE, &saved);
        EXPECT_EQ(result, kFileDiskFull);
    }
    EXPECT_EQ(testing::readFile(dir / "keep.tif"), old);
    EXPECT_EQ(filesInDir(), 1);

    // Success replaces it.
    ASSERT_EQ(save(*image, dir / "keep.tif"), 0);
    EXPECT_EQ(testing::readFile(dir / "keep.tif").size(), 428u + 32 * 32);
    EXPECT_EQ(filesInDir(), 1);

    // A target that cannot be opened.
    auto writer = CreateWriter(kTypeBmp);
    writer->SetFileName("x.bmp", (dir / "missing").string());
    EXPECT_EQ(SaveImageToWriter(*writer, 72, false, *image), kNoMemory);
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST_F(FormatsTest, LoadStopsAtTheFirstBadRowAndReportsProgress)
{
    auto image = patternImage(50, 40, IMAGE_GREY8, 8);
    ASSERT_EQ(save(*image, dir / "t.tif"), 0);
    Bytes file = testing::readFile(dir / "t.tif");
    // Keeps 20 whole rows of 50 bytes and 10 bytes of the next, so the 21st row is the first that
    // cannot be read.
    file.resize(428 + 50 * 20 + 10);
    testing::writeFile(dir / "cut.tif", file);
    std::vector<std::string> progress;
    win::ScopedProgressHook hook([&](int id, const char*, std::int32_t done, std::int32_t total) {
        progress.push_back(std::to_string(id) + ":" + std::to_string(done) + "/" + std::to_string(total));
    });
    auto loaded = load(dir / "cut.tif");
    EXPECT_EQ(loaded.status, tiff::kSampleSize) << "a failed row read";
    ASSERT_GE(progress.size(), 3u);
    EXPECT_EQ(progress.front(), "1000:0/1");
    // The failing row is still reported, hence 21 and not 20; the closing report comes after it.
    EXPECT_EQ(progress[progress.size() - 2], "0:21/40") << "rows stop at the first failure";
    EXPECT_EQ(progress.back(), "0:1/0");
}

}  // namespace
}  // namespace orv::formats
