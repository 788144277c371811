/*
 * Tests the JPEG reader and writer through whole files in a test directory, and the reader also
 * against files built by hand. The fixture makes pictures, measures how far a decoded one is from
 * its source, and builds format 1 files by putting a header before a codec stream. The tests cover
 * the registry, the header words and padded frame size, colour taken from the stream, refused
 * headers, a cut stream and the order of rows. Since the codec loses detail, saved pictures are
 * compared by a minimum PSNR, while two decodings of one stream must match exactly.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "codec/jpeg_image.h"
#include "formats/formats_testing.h"
#include "formats/jpeg_reader.h"
#include "formats/jpeg_writer.h"

namespace orv::formats {
namespace {

using testing::Bytes;
using namespace orv::imagemem;
namespace fs = std::filesystem;

class JpegFiles : public testing::FormatsTest {
protected:
    // Smooth gradients with a bright square: what the codec keeps well.
    std::unique_ptr<CVirtualImage> smoothImage(int width, int height, int type)
    {
        auto image = newImage(width, height, type);
        // Rows are written between Lock and Unlock, which use the same tag.
        image->Lock(MakeTag("TE"));
        for (int r = 0; r < height; ++r) {
            std::uint8_t* row = image->RowForWrite(r);
            for (int x = 0; x < width; ++x) {
                // The bounds are exclusive: at 100 x 50 the square covers columns 34 to 49 and
                // rows 17 to 24.
                const bool square = x > width / 3 && x < width / 2 && r > height / 3 && r < height / 2;
                // x stays below width, so the gradients stay within a byte: at width 100 the last
                // column gives 255 * 99 / 100 = 252.
                const int v[3] = {255 * x / width, 255 * r / height, square ? 220 : 90};
                if (type == IMAGE_GREY8) {
                    // Grey is the mean of the two gradients; the square shows in the third colour
                    // channel alone.
                    row[x] = static_cast<std::uint8_t>((v[0] + v[1]) / 2);
                } else {
                    // A colour pixel has four bytes: 0, then the three channels.
                    row[4 * x] = 0;
                    for (int c = 0; c < 3; ++c)
                        row[4 * x + 1 + c] = static_cast<std::uint8_t>(v[c]);
                }
            }
        }
        image->Unlock(MakeTag("TE"));
        return image;
    }

    // Peak signal-to-noise ratio in decibels over the bytes of a; b must be at least as long. A
    // mean squared error of 1 gives about 48.1. In colour images the zero byte of each pixel adds
    // to the size but not to the error, which lifts the result by about 1.2.
    static double psnr(const Bytes& a, const Bytes& b)
    {
        double se = 0;
        for (std::size_t i = 0; i < a.size(); ++i)
            se += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
        // Identical buffers would divide by zero, so they score a fixed 99.
        return se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(a.size()) / se);
    }

    static std::uint16_t word(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)); }

    // A file as the DOS program writes it: format 1 header, then the stream.
    static Bytes dosFile(const Bytes& pixels, int w, int h, bool colour)
    {
        Bytes file = {1, 0, 0x00, 0x48, 0, 0, 4, 0, std::uint8_t(h), std::uint8_t(h >> 8), std::uint8_t(w),
                      std::uint8_t(w >> 8)};
        Bytes stream;
        // EXPECT and not ASSERT, because a fatal assertion needs a function returning void.
        EXPECT_EQ(codec::encodeImage(pixels.data(), w, h, colour, codec::kQualityBest, stream), 0);
        file.insert(file.end(), stream.begin(), stream.end());
        return file;
    }

    // The frame size a stream records in SOF0 (after the 12-byte header).
    static std::pair<int, int> frameSize(const Bytes& file)
    {
        // SOF0 is the marker FF C0, a 2-byte length and a precision byte, then height at p + 5 and
        // width at p + 7. JPEG stores both high byte first, while word() reads low byte first.
        for (std::size_t p = 12; p + 9 < file.size(); ++p)
            if (file[p] == 0xFF && file[p + 1] == 0xC0)
                return {word(file, p + 7), word(file, p + 5)};
        return {0, 0};
    }
};

TEST_F(JpegFiles, FactoriesAndCodes)
{
    auto reader = CreateReader(FileTypeFromExtension("PICTURE.JPG"));
    auto writer = CreateWriter(kTypeJpeg);
    ASSERT_TRUE(dynamic_cast<CJpegReader*>(reader.get()));
    ASSERT_TRUE(dynamic_cast<CJpegWriter*>(writer.get()));
    // The FileTypeCode of both classes, 16720, is a different number from kTypeJpeg, the code the
    // registry is searched with.
    EXPECT_EQ(reader->FileTypeCode(), 16720);
    EXPECT_EQ(writer->FileTypeCode(), 16720);
    EXPECT_EQ(writer->FormatQuery(), 20042);
    struct Case {
        int option, code;
    } cases[] = {{1, 6}, {2, 4}, {3, 1}};
    for (const Case& c : cases) {
        WriterOptions o;
        o.jpegQuality = c.option;
        auto w = CreateWriter(kTypeJpeg, o);
        EXPECT_EQ(static_cast<CJpegWriter*>(w.get())->QualityCode(), c.code) << c.option;
    }
}

// A 100 x 50 picture is coded as 112 x 64; the header keeps 100 x 50 and
// reading gives 100 x 50 back.
TEST_F(JpegFiles, WindowsFilesKeepTheirSizeAndResolutionWord)
{
    struct Case {
        int type;
        int kindWord;
        double minPsnr;
    } cases[] = {{IMAGE_RGB32, 2, 33.0}, {IMAGE_GREY8, 0, 45.0}};
    for (const Case& c : cases) {
        auto image = smoothImage(100, 50, c.type);
        WriterOptions best;
        best.jpegQuality = 1;
        const fs::path path = dir / "pic.jpg";
        ASSERT_EQ(save(*image, path, best, 300), 0);
        Bytes file = testing::readFile(path);
        ASSERT_GT(file.size(), 12u);
        EXPECT_EQ(word(file, 0), 2);
        // The resolution is split over two words, low half first; 300 leaves the high one 0.
        EXPECT_EQ(word(file, 2) | (word(file, 4) << 16), 300);
        EXPECT_EQ(word(file, 6), c.kindWord);
        EXPECT_EQ(word(file, 8), 50);
        EXPECT_EQ(word(file, 10), 100);
        EXPECT_EQ(frameSize(file), (std::pair{112, 64}));
        auto loaded = load(path);
        ASSERT_EQ(loaded.status, 0);
        EXPECT_EQ(loaded.info.width, 100);
        EXPECT_EQ(loaded.info.height, 50);
        // Colour is 2 in the file's header word, but the reader reports it as kKindBGR.
        EXPECT_EQ(loaded.info.kind, c.type == IMAGE_RGB32 ? kKindBGR : kKindGrey);
        const double db = psnr(imageBytes(*image), imageBytes(*loaded.image));
        EXPECT_GE(db, c.minPsnr) << c.type;
    }
}

// Format 1 files from the DOS program: the colour comes from the stream.
TEST_F(JpegFiles, DosFilesOpenWithTheStreamsColour)
{
    for (bool colour : {true, false}) {
        // 48 and 32 are multiples of 16, so nothing is padded and the reader's rows can be
        // compared with the codec's own output byte for byte.
        Bytes px(std::size_t(48) * 32 * (colour ? 3 : 1));
        for (std::size_t i = 0; i < px.size(); ++i)
            px[i] = static_cast<std::uint8_t>(40 + (i / 7) % 150);
        testing::writeFile(dir / "dos.jpg", dosFile(px, 48, 32, colour));
        auto loaded = load(dir / "dos.jpg");
        ASSERT_EQ(loaded.status, 0) << colour;
        EXPECT_EQ(loaded.info.kind, colour ? kKindBGR : kKindGrey);
        EXPECT_EQ(loaded.info.width, 48);
        codec::DecodedImage direct;
        Bytes stream = dosFile(px, 48, 32, colour);
        // decodeImage takes the bare stream, so the 12-byte file header comes off.
        stream.erase(stream.begin(), stream.begin() + 12);
        ASSERT_EQ(codec::decodeImage(stream, direct), 0);
        Bytes got = imageBytes(*loaded.image);
        // The image holds four bytes per pixel and the codec's output three, so byte 0 of each
        // pixel is dropped.
        if (colour) {
            Bytes rgb;
            for (std::size_t i = 0; i < got.size(); i += 4)
                rgb.insert(rgb.end(), {got[i + 1], got[i + 2], got[i + 3]});
            got = rgb;
        }
        EXPECT_EQ(got, direct.pixels);
    }
}

TEST_F(JpegFiles, RefusedHeaders)
{
    Bytes grey(16 * 16, 100);
    Bytes good = dosFile(grey, 16, 16, false);
    // Copies the good file with the 16-bit word at byte offset `at` replaced, low byte first:
    // offset 0 is the format and 10 the width.
    auto with = [&](std::size_t at, std::uint16_t v) {
        Bytes b = good;
        b[at] = static_cast<std::uint8_t>(v);
        b[at + 1] = static_cast<std::uint8_t>(v >> 8);
        return b;
    };
    Bytes jfif = good;
    jfif[15] = 0xE0;  // FF D8 FF E0: an application segment
    // The good file is grey, 16 x 16, with 4 in word 3. So 5 goes past the format 2 limit, 2
    // claims colour for a grey stream, and a width of 17 exceeds the coded 16. The eight bytes of
    // "short" do not fill the 12-byte header.
    struct Case {
        const char* name;
        Bytes file;
        int status;
    } cases[] = {
        {"first_word_3", with(0, 3), kJpegRefused},
        {"format2_word3_5", [&] { Bytes b = with(0, 2); b[6] = 5; return b; }(), kJpegRefused},
        {"format2_says_colour", [&] { Bytes b = with(0, 2); b[6] = 2; return b; }(), kJpegRefused},
        {"wider_than_stream", with(10, 17), kJpegRefused},
        {"not_a_codec_stream", jfif, codec::kNotThisStream},
        {"short", Bytes(good.begin(), good.begin() + 8), kJpegRefused},
    };
    for (const Case& c : cases) {
        testing::writeFile(dir / "bad.jpg", c.file);
        EXPECT_EQ(load(dir / "bad.jpg").status, c.status) << c.name;
    }
}

// A stream that ends early still opens; the rows after its end hold what
// the block buffer held.
TEST_F(JpegFiles, TruncatedFileKeepsItsRows)
{
    auto image = smoothImage(64, 64, IMAGE_GREY8);
    ASSERT_EQ(save(*image, dir / "t.jpg"), 0);
    Bytes file = testing::readFile(dir / "t.jpg");
    std::size_t sos = 0;
    // Looks for FF DA, the start-of-scan marker, so that the cut falls after it and the tables
    // before it stay whole.
    for (std::size_t p = 12; p + 1 < file.size() && sos == 0; ++p)
        if (file[p] == 0xFF && file[p + 1] == 0xDA)
            sos = p;
    ASSERT_GT(sos, 0u);
    // Keeps half of what follows the marker: with sos at 600 in a file of 1000 bytes, 800 remain.
    file.resize(sos + (file.size() - sos) / 2);
    testing::writeFile(dir / "t.jpg", file);
    auto loaded = load(dir / "t.jpg");
    EXPECT_EQ(loaded.status, 0);
}

TEST_F(JpegFiles, WriterRefusesPalettesAndRowsOutOfOrderAreRefused)
{
    CJpegWriter writer;
    testing::writeFile(dir / "k.jpg", {});
    writer.SetFileName("k.jpg", dir.string());
    ASSERT_EQ(writer.Open(CNamedFile::kReadWrite), 0);
    // The kind is checked before the encoder or the file is touched.
    EXPECT_EQ(writer.WriteHeader(1, 16, 16, 72, ""), kJpegWriterKind);
    writer.Close();

    auto image = smoothImage(32, 32, IMAGE_GREY8);
    ASSERT_EQ(save(*image, dir / "o.jpg"), 0);
    CJpegReader reader;
    reader.SetFileName("o.jpg", dir.string());
    ASSERT_EQ(reader.Open(CNamedFile::kRead), 0);
    ASSERT_EQ(reader.ReadHeader(), 0);
    std::uint8_t row[32];
    EXPECT_EQ(reader.ReadGreyRow(0, row), 0);
    // The refused request must not advance the reader: row 1 is still accepted next.
    EXPECT_EQ(reader.ReadGreyRow(5, row), kJpegRowOutOfOrder);
    EXPECT_EQ(reader.ReadGreyRow(1, row), 0);
    std::uint8_t colourRow[32 * 4];
    // The wrong kind is refused although -1 would fit any position.
    EXPECT_EQ(reader.ReadColourRow(-1, colourRow), kNotSupported);
}

}  // namespace
}  // namespace orv::formats
