/*
 * Checks conversion in two ways: by calling ConvertFile directly, and by running the built program
 * through the shell to see its exit status, messages and files. The fixture supplies the scratch
 * folder, the image memory and the helpers that make, save and load pattern images. A test saves a
 * known pattern, converts it, and compares what it loads back with the source, exactly for TIFF
 * and BMP and within a tolerance for JPEG. Failure cases compare the message and look for output
 * that should not exist.
 */
#include "apps/orvconv/convert.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "formats/formats_testing.h"

namespace orv::convert {
namespace {

using formats::testing::Bytes;
using formats::testing::FormatsTest;
using namespace orv::imagemem;
namespace fs = std::filesystem;

TEST_F(FormatsTest, ConvertsBetweenTiffAndBmpWithEveryOption)
{
    // A width of 23 is not a multiple of four, so an 8-bit BMP row needs a byte of padding; an
    // error in the row length would show up in the byte comparison.
    auto colour = patternImage(23, 17, IMAGE_RGB32, 1);
    auto grey = patternImage(23, 17, IMAGE_GREY8, 2);
    ASSERT_EQ(save(*colour, dir / "c.tif"), 0);
    ASSERT_EQ(save(*grey, dir / "g.bmp"), 0);
    struct Case {
        const char* in;
        const char* out;
        bool os2, motorola;
    };
    const Case cases[] = {
        {"c.tif", "c.bmp", false, false},
        {"c.tif", "c2.bmp", true, false},
        {"g.bmp", "g.tif", false, false},
        {"g.bmp", "g2.bmp", true, false},
    };
    for (const Case& c : cases) {
        Options options;
        options.writer.os2 = c.os2;
        EXPECT_EQ(ConvertFile(memory, dir / c.in, dir / c.out, options), "") << c.in << " -> " << c.out;
        auto back = load(dir / c.out);
        ASSERT_EQ(back.status, 0) << c.out;
        // The first letter of the input name selects the expected picture: "c.tif" holds the
        // colour one, "g.bmp" the grey one.
        EXPECT_EQ(imageBytes(*back.image), imageBytes(std::string(c.in)[0] == 'c' ? *colour : *grey)) << c.out;
    }
    Options mac;
    mac.writer.macintoshOrder = true;
    mac.resolution = 200;
    EXPECT_EQ(ConvertFile(memory, dir / "g.bmp", dir / "m.tif", mac), "");
    const Bytes m = formats::testing::readFile(dir / "m.tif");
    EXPECT_EQ(m[0], 'M');
    // As a four-byte number at offset 8, 200 is stored as 0, 0, 0, 200 in this order, so its low
    // byte lands at 11. The opposite order would put it at 8.
    EXPECT_EQ(m[11], 200) << "XResolution, most significant byte first";
}

TEST_F(FormatsTest, ConversionFailuresNameTheReason)
{
    // 8 x 8 is the smallest size that the error text for bad sizes allows.
    auto grey = patternImage(8, 8, IMAGE_GREY8, 3);
    ASSERT_EQ(save(*grey, dir / "g.tif"), 0);
    // A complete eight-byte header whose directory offset, 8, is already the end of the file.
    formats::testing::writeFile(dir / "bad.tif", Bytes{'M', 'M', 0, 42, 0, 0, 0, 8});
    EXPECT_EQ(ConvertFile(memory, dir / "none.tif", dir / "x.bmp", {}), "file not found");
    EXPECT_EQ(ConvertFile(memory, dir / "g.tif", dir / "x.B", {}), "no writer for the output file type .B");
    // g.xyz was not created either, yet the reply is about the type: the extension is judged
    // before the file is opened.
    EXPECT_EQ(ConvertFile(memory, dir / "g.xyz", dir / "x.bmp", {}), "no reader for this file type");
    EXPECT_EQ(ConvertFile(memory, dir / "bad.tif", dir / "x.bmp", {}),
              "unsupported image type (TIFF code 7 TFBadByteOrder)");
    // The input is good and the folder "missing" does not exist, so reading succeeds and the
    // failure comes from the writer.
    EXPECT_EQ(ConvertFile(memory, dir / "g.tif", dir / "missing" / "x.bmp", {}),
              "cannot write " + (dir / "missing" / "x.bmp").string() + ": cannot open the output file");
    // Three of the calls above named this file as output, and they all failed before writing.
    EXPECT_FALSE(fs::exists(dir / "x.bmp"));
}

TEST_F(FormatsTest, TheToolConvertsFoldersAndReportsOneLinePerFailure)
{
    auto grey = patternImage(12, 10, IMAGE_GREY8, 4);
    ASSERT_EQ(save(*grey, dir / "a.tif"), 0);
    ASSERT_EQ(save(*grey, dir / "b.tif"), 0);
    // The byte order mark and the 42 are there, but the file stops before the directory offset.
    formats::testing::writeFile(dir / "c.tif", Bytes{'I', 'I', 42, 0});
    fs::create_directories(dir / "out");
    // The paths go to the shell unquoted, so the scratch folder's name must not contain spaces.
    // Standard error is sent to a file to be compared below.
    const std::string command = std::string(ORVCONV_PATH) + " " + (dir / "a.tif").string() + " " +
                                (dir / "b.tif").string() + " " + (dir / "c.tif").string() + " " +
                                (dir / "out").string() + " --to bmp --os2 2>" + (dir / "err.txt").string();
    const int status = std::system(command.c_str());
    // One bad input out of three is enough for status 1, although the other two are converted.
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::ifstream err(dir / "err.txt");
    std::stringstream text;
    text << err.rdbuf();
    // The whole text is compared, so a line about a.tif or b.tif would fail the test as well.
    EXPECT_EQ(text.str(), (dir / "c.tif").string() + ": unsupported image type (TIFF code 12 TFSysErr)\n");
    auto a = load(dir / "out" / "a.bmp");
    ASSERT_EQ(a.status, 0);
    EXPECT_EQ(imageBytes(*a.image), imageBytes(*grey));
    EXPECT_TRUE(fs::exists(dir / "out" / "b.bmp"));
    EXPECT_FALSE(fs::exists(dir / "out" / "c.bmp"));

    // The other calling form: one input and one output file, with no folder and no --to.
    const std::string one = std::string(ORVCONV_PATH) + " " + (dir / "a.tif").string() + " " +
                            (dir / "a2.tif").string() + " --motorola";
    EXPECT_EQ(std::system(one.c_str()), 0);
    EXPECT_EQ(formats::testing::readFile(dir / "a2.tif")[0], 'M');
}

TEST_F(FormatsTest, TheToolAppliesEditingFlagsInOrder)
{
    auto colour = patternImage(20, 16, IMAGE_RGB32, 5);
    ASSERT_EQ(save(*colour, dir / "in.tif"), 0);
    // Crop first, then mirror the cropped picture.
    const std::string command = std::string(ORVCONV_PATH) + " " + (dir / "in.tif").string() + " " +
                                (dir / "out.bmp").string() + " --crop 2,3,9,8 --mirror";
    ASSERT_EQ(std::system(command.c_str()), 0);
    auto back = load(dir / "out.bmp");
    ASSERT_EQ(back.status, 0);
    ASSERT_EQ(back.image->GetWidth(), 9);
    ASSERT_EQ(back.image->GetHeight(), 8);
    const Bytes in = imageBytes(*colour);
    const Bytes out = imageBytes(*back.image);
    // Output column x comes from input column 2 + 8 - x: column 0 from 10, column 8 from 2.
    // Mirroring before cropping would take column 0 from 17 instead, so the test tells the two
    // orders apart. Byte 0 of each four-byte pixel is not compared.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 9; ++x)
            for (int c = 1; c < 4; ++c)
                ASSERT_EQ(out[(y * 9 + x) * 4 + c], in[((y + 3) * 20 + 2 + 8 - x) * 4 + c]) << x << "," << y;

    // The crop starts at column 15 and is 9 wide, so it would end at 24 in a picture 20 wide.
    // Edits run before the writer, hence no output file.
    const std::string bad = std::string(ORVCONV_PATH) + " " + (dir / "in.tif").string() + " " +
                            (dir / "x.bmp").string() + " --crop 15,0,9,8 2>/dev/null";
    EXPECT_EQ(WEXITSTATUS(std::system(bad.c_str())), 1);
    EXPECT_FALSE(fs::exists(dir / "x.bmp"));
}

TEST_F(FormatsTest, TheToolWritesAndReadsJpegAtEachQuality)
{
    auto colour = patternImage(48, 32, IMAGE_RGB32, 6);
    ASSERT_EQ(save(*colour, dir / "in.tif"), 0);
    const Bytes original = imageBytes(*colour);
    size_t previousSize = 0;
    // The order matters: it runs from the lowest quality to the highest, because each file must be
    // larger than the one before.
    for (const char* quality : {"adequate", "good", "best"}) {
        const fs::path jpg = dir / (std::string(quality) + ".jpg");
        const fs::path bmp = dir / (std::string(quality) + ".bmp");
        const std::string there = std::string(ORVCONV_PATH) + " " + (dir / "in.tif").string() + " " +
                                  jpg.string() + " --quality " + quality;
        ASSERT_EQ(std::system(there.c_str()), 0) << quality;
        const std::string back = std::string(ORVCONV_PATH) + " " + jpg.string() + " " + bmp.string();
        ASSERT_EQ(std::system(back.c_str()), 0) << quality;
        auto decoded = load(bmp);
        ASSERT_EQ(decoded.status, 0) << quality;
        ASSERT_EQ(decoded.image->GetWidth(), 48);
        ASSERT_EQ(decoded.image->GetHeight(), 32);
        // Lossy, but close: the mean error per sample stays small.
        const Bytes out = imageBytes(*decoded.image);
        double error = 0;
        for (size_t i = 0; i < out.size(); ++i)
            if (i % 4 != 0)
                error += std::abs(int(out[i]) - int(original[i]));
        // Byte 0 of each pixel is skipped in the sum, so the divisor is three quarters of the
        // bytes: 48 x 32 x 4 is 6144, which leaves 4608 samples.
        EXPECT_LT(error / (out.size() * 3 / 4), 24.0) << quality;
        // Better quality keeps more of the picture, so the file grows.
        const size_t size = fs::file_size(jpg);
        EXPECT_GT(size, previousSize) << quality;
        previousSize = size;
    }
    const std::string bad = std::string(ORVCONV_PATH) + " " + (dir / "in.tif").string() + " " +
                            (dir / "x.jpg").string() + " --quality superb 2>/dev/null";
    // Just a non-zero status is asked for, since the option parser refuses the word and picks its
    // own exit code.
    EXPECT_NE(WEXITSTATUS(std::system(bad.c_str())), 0);
}

}  // namespace
}  // namespace orv::convert
