/*
 * Checks the BMP reader, writer and layout functions against exact byte counts and offsets.
 * Pattern images are saved, inspected as raw bytes and loaded again; a second test compares
 * buffered with direct row writing. The refusal tests start from a good file, damage one field and
 * look at the status that comes back. The last test calls the layout functions alone, with no file
 * involved.
 */
#include "formats/bmp_io.h"

#include <gtest/gtest.h>

#include "formats/formats_testing.h"

namespace orv::formats {
namespace {

using testing::Bytes;
using testing::FormatsTest;
using namespace orv::imagemem;

std::uint32_t le32(const Bytes& b, std::size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}

TEST_F(FormatsTest, BmpFilesHaveTheirFixedSizesAndReadBack)
{
    struct Case {
        int w, h, type;
        bool os2;
        std::uint32_t size;
    };
    // The sizes are pixel offset plus stride times height. Ten grey pixels pad to 12 bytes and
    // nine colour pixels pad from 27 to 28, while eight colour pixels fill 24 bytes and need no
    // padding.
    const Case cases[] = {
        {10, 8, IMAGE_GREY8, false, 1078 + 12 * 8},
        {10, 8, IMAGE_GREY8, true, 794 + 12 * 8},
        {9, 8, IMAGE_RGB32, false, 54 + 28 * 8},
        {9, 8, IMAGE_RGB32, true, 26 + 28 * 8},
        {8, 9, IMAGE_RGB32, false, 54 + 24 * 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " type " << c.type << (c.os2 ? " OS/2" : ""));
        // The last argument seeds the pattern; the pixelByte calls below must use the same sum to
        // predict the bytes.
        auto image = patternImage(c.w, c.h, c.type, c.w + c.type);
        WriterOptions options;
        options.os2 = c.os2;
        ASSERT_EQ(save(*image, dir / "x.bmp", options), 0);
        const Bytes file = testing::readFile(dir / "x.bmp");
        ASSERT_EQ(file.size(), c.size);
        EXPECT_EQ(le32(file, 2), c.size);
        EXPECT_EQ(le32(file, 14), c.os2 ? 12u : 40u);
        if (c.type == IMAGE_GREY8 && !c.os2) {
            EXPECT_EQ(le32(file, 46), 256u) << "colours used";
        }
        // Bottom-up, padded with zeros, blue first.
        const std::uint32_t offset = le32(file, 10);
        const std::uint32_t stride = bmp::Stride(c.w, c.type == IMAGE_GREY8 ? 8 : 24);
        const std::size_t lastRow = offset;  // the picture's last row comes first
        if (c.type == IMAGE_RGB32) {
            // In the image's 4-byte pixels, byte 3 is blue and byte 1 is red, so they land at file
            // bytes 0 and 2 of the pixel.
            EXPECT_EQ(file[lastRow], testing::pixelByte(c.type, c.w + c.type, c.h - 1, 3));
            EXPECT_EQ(file[lastRow + 2], testing::pixelByte(c.type, c.w + c.type, c.h - 1, 1));
        }
        // Looks at the padding of the first stored row; for 8 colour pixels the loop does not run,
        // as 24 is already the stride.
        for (std::uint32_t pad = static_cast<std::uint32_t>(c.w) * (c.type == IMAGE_GREY8 ? 1 : 3); pad < stride; ++pad)
            EXPECT_EQ(file[offset + pad], 0);
        auto loaded = load(dir / "x.bmp");
        ASSERT_EQ(loaded.status, 0);
        EXPECT_EQ(loaded.info.kind, c.type == IMAGE_GREY8 ? kKindGrey : kKindBGR);
        EXPECT_EQ(imageBytes(*loaded.image), imageBytes(*image));
    }
    EXPECT_EQ(bmp::Stride(5, 24), 16u);
}

TEST_F(FormatsTest, BmpRowsAreTheSameWithAndWithoutTheWriteBuffer)
{
    // A 301-pixel row takes 903 bytes, stored as 904. A buffer of at most 65535 bytes holds no
    // more than 72 such rows, so the 97 rows cannot go out in one write.
    auto image = patternImage(301, 97, IMAGE_RGB32, 5);
    ASSERT_EQ(save(*image, dir / "buffered.bmp"), 0);
    // Unbuffered: too little free memory for any write buffer.
    {
        ASSERT_EQ(image->OwnerTag(), kTagOwns);
        // Leaves about 1500 bytes free, below the 2000 that kMinimumBuffer demands.
        const win::HGLOBAL all = win::GlobalAlloc(win::GMEM_MOVEABLE, win::GetFreeSpace(0) - 1500);
        CBmpWriter writer;
        writer.SetFileName("direct.bmp", dir.string());
        ASSERT_EQ(SaveImageToWriter(writer, 72, false, *image), 0);
        // Without this check the comparison below could pass with both files written through a
        // buffer.
        EXPECT_EQ(writer.RowsPerBuffer(), 0);
        win::GlobalFree(all);
    }
    EXPECT_EQ(testing::readFile(dir / "buffered.bmp"), testing::readFile(dir / "direct.bmp"));
}

class BmpReaderTest : public FormatsTest {
protected:
    // A Windows-form 8-bit 8 × 8 file with a grey ramp palette.
    Bytes grey8()
    {
        auto image = patternImage(8, 8, IMAGE_GREY8, 1);
        EXPECT_EQ(save(*image, dir / "base.bmp"), 0);
        return testing::readFile(dir / "base.bmp");
    }
    Bytes rgb8x8()
    {
        auto image = patternImage(8, 8, IMAGE_RGB32, 1);
        EXPECT_EQ(save(*image, dir / "base.bmp"), 0);
        return testing::readFile(dir / "base.bmp");
    }
    static void put32(Bytes& b, std::size_t at, std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    FileInfo info;
    // Writes the bytes to a file and reads it whole. The result is 0, the header's code, or 100
    // plus the code of a failed row, so a test can tell where reading stopped. The file
    // information stays in info for further checks.
    int status(const Bytes& bytes)
    {
        testing::writeFile(dir / "case.bmp", bytes);
        CBmpReader reader;
        reader.SetFileName("case.bmp", dir.string());
        EXPECT_EQ(reader.Open(CNamedFile::kRead), 0);
        const int s = reader.ReadHeader();
        info = reader.GetFileInfo();
        if (s != 0)
            return s;
        // Room for 8 pixels of 4 bytes; a case whose header is accepted with a larger width would
        // need a longer row.
        std::vector<std::uint8_t> row(4 * 8);
        for (int r = 0; r < info.height; ++r) {
            const int rs = info.kind == kKindGrey ? reader.ReadGreyRow(-1, row.data()) : reader.ReadColourRow(-1, row.data());
            if (rs != 0)
                return 100 + rs;  // a row failed
        }
        return 0;
    }
};

TEST_F(BmpReaderTest, RefusedAndPaletteFiles)
{
    Bytes coloured = grey8();
    // The palette starts at byte 54 with 4 bytes per entry, blue first. Entry 7 becomes 9, 7, 7,
    // and one unequal entry is enough to make the whole file a palette image.
    coloured[54 + 4 * 7 + 0] = 9;  // entry 7 gets some blue
    EXPECT_EQ(status(coloured), 0);
    EXPECT_EQ(info.kind, kKindPalette);
    EXPECT_EQ(status(grey8()), 0);
    EXPECT_EQ(info.kind, kKindGrey);

    // `at` is an offset from the start of the file, where the information header begins at 14:
    // width is at 18, height at 22, bits at 28, compression at 30 and colours used at 46. `word`
    // selects a 4-byte value instead of a single byte.
    struct Case {
        const char* what;
        std::size_t at;
        std::uint32_t value;
        bool word;
        int want;
    };
    // The good file has 1142 bytes. A declared 500 is refused with the header, but 5000 leaves
    // room for everything and puts the first row at 4992, past the real end, so the row read fails
    // and gives 103. The top-down value is -8 as a signed number.
    const Case cases[] = {
        {"not BM", 0, 'X', false, kBmpRefused},
        {"a V5 header", 14, 124, true, kBmpRefused},
        {"a huge header", 14, 70000, true, kBmpRefused},
        {"1 bit", 28, 1, false, kBmpRefused},
        {"4 bits", 28, 4, false, kBmpRefused},
        {"RLE", 30, 1, true, kBmpRefused},
        {"top-down", 22, 0xFFFFFFF8, true, kBmpRefused},
        {"zero width", 18, 0, true, kBmpRefused},
        {"huge width", 18, 100000, true, kBmpRefused},
        {"300 colours", 46, 300, true, kBmpRefused},
        {"file size below the pixels", 2, 500, true, kBmpRefused},
        {"file size above the real file", 2, 5000, true, 100 + kBmpRefused},
    };
    for (const Case& c : cases) {
        Bytes b = grey8();
        if (c.word)
            put32(b, c.at, c.value);
        else
            b[c.at] = static_cast<std::uint8_t>(c.value);
        EXPECT_EQ(status(b), c.want) << c.what;
    }
    // The full file has 54 + 24 × 8 = 246 bytes; cut to 236 and declared as such, it fails the
    // header's size check.
    Bytes cut = rgb8x8();
    cut.resize(cut.size() - 10);
    put32(cut, 2, static_cast<std::uint32_t>(cut.size()));
    EXPECT_EQ(status(cut), kBmpRefused) << "a cut file whose size field was mended has no room for its rows";
    Bytes shortFile = rgb8x8();
    // Thirty bytes end inside the information header, which runs to byte 54.
    shortFile.resize(30);
    EXPECT_EQ(status(shortFile), kBmpRefused);
}

}  // namespace
}  // namespace orv::formats

namespace orv::formats {
namespace {

TEST(BmpLayout, TheDosFormWithAPaletteAndTheSizeLeftForLater)
{
    std::uint8_t palette[768] = {};
    palette[3 * 5] = 252, palette[3 * 5 + 1] = 4, palette[3 * 5 + 2] = 8;  // entry 5: R, G, B
    bmp::WriteParams p;
    p.width = 5;
    p.height = 2;
    p.bitsPerPixel = 8;
    p.palette = palette;
    p.zeroFileSize = true;
    const auto b = bmp::BuildPreamble(p);
    ASSERT_EQ(b.size(), 1078u);
    EXPECT_EQ(b[2] | b[3] | b[4] | b[5], 0) << "the DOS saver writes the size at the end";
    EXPECT_EQ(b[46], 0) << "colours used 0";
    // Entry 5 starts at 54 + 5 × 4 = 74 and is stored as blue, green, red and a zero byte.
    EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 54 + 20, b.begin() + 54 + 24),
              (std::vector<std::uint8_t>{8, 4, 252, 0}));
    // FileSize ignores zeroFileSize, which affects only the header field; five 8-bit pixels pad to
    // 8 bytes a row.
    EXPECT_EQ(bmp::FileSize(p), 1078u + 8 * 2);
    p.zeroFileSize = false;
    p.os2 = true;
    p.bitsPerPixel = 24;
    const auto os2 = bmp::BuildPreamble(p);
    ASSERT_EQ(os2.size(), 26u);
    // Five 24-bit pixels pad to 16 bytes, so the size is 58 and fits in the field's lowest byte.
    EXPECT_EQ(os2[2], 26 + 16 * 2);
    EXPECT_EQ(os2[14], 12);
}

}  // namespace
}  // namespace orv::formats
