/*
 * Checks the TIFF reader, the writer and the shared directory code against files whose bytes are
 * known. TiffBuilder assembles small little-endian files, which the reader tests write to disk and
 * open through headerStatus, so that one changed field can be tied to one error code. The writer
 * tests save pattern images, look at fixed byte offsets in the result and load the files again.
 * The DOS checks need no disk: MemorySource hands the built bytes straight to ParseDirectory.
 */
#include "formats/tiff_io.h"

#include <gtest/gtest.h>

#include <cstring>

#include "formats/formats_testing.h"

namespace orv::formats {
namespace {

using testing::Bytes;
using testing::FormatsTest;
using namespace orv::imagemem;

// A little-endian TIFF made entry by entry, for the reader's cases.
struct TiffBuilder {
    // The count is stored apart from the data and is not checked against it, so a case can declare
    // more values than it supplies.
    struct Entry {
        int tag, type;
        std::uint32_t count;
        Bytes data;  // the values, in file order
    };
    std::vector<Entry> entries;
    Bytes pixels;
    // Written after the last entry as the position of the next directory; 0 ends the chain.
    std::uint32_t nextIfd = 0;
    bool appendSecondIfd = false;

    // Low byte first, so 300 becomes 0x2C, 0x01. Bits above the sixteenth are dropped.
    static Bytes u16s(std::initializer_list<std::uint32_t> v)
    {
        Bytes b;
        for (auto x : v)
            b.push_back(static_cast<std::uint8_t>(x)), b.push_back(static_cast<std::uint8_t>(x >> 8));
        return b;
    }
    static Bytes u32s(std::initializer_list<std::uint32_t> v)
    {
        Bytes b;
        for (auto x : v)
            for (int i = 0; i < 4; ++i)
                b.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
        return b;
    }
    // Field type 3 is SHORT (two bytes) and type 4 is LONG (four bytes).
    TiffBuilder& shortTag(int tag, std::uint32_t v) { return add(tag, 3, 1, u16s({v})); }
    TiffBuilder& longTag(int tag, std::uint32_t v) { return add(tag, 4, 1, u32s({v})); }
    // An entry with the same tag is replaced, not repeated. This is what lets a case start from
    // grey() and override one field, such as shortTag(259, 5) for another compression.
    TiffBuilder& add(int tag, int type, std::uint32_t count, Bytes data)
    {
        for (auto& e : entries)
            if (e.tag == tag) {
                e = {tag, type, count, std::move(data)};
                return *this;
            }
        entries.push_back({tag, type, count, std::move(data)});
        return *this;
    }
    // Does nothing if the tag is absent. Returns the builder, like add, so that calls can be
    // chained.
    TiffBuilder& remove(int tag)
    {
        std::erase_if(entries, [&](const Entry& e) { return e.tag == tag; });
        return *this;
    }

    // A grey w × h image, one strip, NewSubfileType 0.
    static TiffBuilder grey(int w, int h)
    {
        TiffBuilder t;
        t.shortTag(254, 0).shortTag(256, w).shortTag(257, h).shortTag(258, 8).shortTag(259, 1).shortTag(262, 1);
        // The offset 0 given for tag 273 is a mark that build() replaces, because the position of
        // the pixels depends on how many entries the case ends up with.
        t.longTag(273, 0).shortTag(277, 1).longTag(278, h).longTag(279, w * h);
        // Pixel i holds i * 3 cut to a byte. In an 8 × 8 picture the largest is 189, so the 64
        // values all differ and a misplaced row shows up.
        for (int i = 0; i < w * h; ++i)
            t.pixels.push_back(static_cast<std::uint8_t>(i * 3));
        return t;
    }

    // Layout: header, IFD at 8, value data, pixels. A StripOffsets value of
    // 0 is replaced by the pixels' offset; `placeholder` offsets (in the
    // data of multi-value entries) are relative to the pixels when marked
    // with the high bit.
    Bytes build() const
    {
        // TIFF wants entries in ascending tag order, while cases add them in any order. Sorting a
        // copy keeps build() const, so a builder can be built again.
        std::vector<Entry> sorted = entries;
        std::sort(sorted.begin(), sorted.end(), [](auto& a, auto& b) { return a.tag < b.tag; });
        const std::uint32_t ifd = 8;
        const std::uint32_t n = static_cast<std::uint32_t>(sorted.size());
        // Header, 2-byte entry count, 12 bytes per entry, then the 4-byte next offset. The 10
        // entries of grey() give 8 + 2 + 120 + 4 = 134.
        std::uint32_t dataAt = ifd + 2 + 12 * n + 4;
        std::uint32_t dataBytes = 0;
        // Sizes are added up ahead of the main loop because the strip offsets written there need
        // the final pixel position. The limit of 4 bytes must match the one used when the entries
        // are written.
        for (auto& e : sorted)
            if (e.data.size() > 4)
                dataBytes += static_cast<std::uint32_t>(e.data.size());
        const std::uint32_t pixelsAt = dataAt + dataBytes;
        Bytes out = {'I', 'I', 42, 0, 8, 0, 0, 0};
        Bytes data;
        auto put = [](Bytes& b, const Bytes& v) { b.insert(b.end(), v.begin(), v.end()); };
        put(out, u16s({n}));
        // Taken by value, so that the offsets can be patched without touching the sorted list.
        for (auto e : sorted) {
            if (e.tag == 273 && e.count == 1 && e.data == u32s({0}))
                e.data = u32s({pixelsAt});
            // Values in a table of offsets count from the first pixel byte, and pixelsAt is added
            // to each one. The data must hold four bytes for each of the count values, so such a
            // table has to be made with u32s or an equally long byte array.
            if (e.tag == 273 && e.count > 1)
                for (std::uint32_t i = 0; i < e.count; ++i) {
                    std::uint32_t v;
                    std::memcpy(&v, &e.data[4 * i], 4);
                    v += pixelsAt;
                    std::memcpy(&e.data[4 * i], &v, 4);
                }
            put(out, u16s({static_cast<std::uint32_t>(e.tag), static_cast<std::uint32_t>(e.type)}));
            put(out, u32s({e.count}));
            // Up to 4 bytes sit in the entry itself, left-justified and padded with zeros: the
            // SHORT 8 becomes 8, 0, 0, 0. Longer data goes to the value area and the entry holds
            // its position.
            if (e.data.size() <= 4) {
                Bytes field = e.data;
                field.resize(4, 0);
                put(out, field);
            } else {
                // data.size() is read before the append, so it is the start of this entry's
                // values.
                put(out, u32s({dataAt + static_cast<std::uint32_t>(data.size())}));
                put(data, e.data);
            }
        }
        put(out, u32s({nextIfd}));
        put(out, data);
        put(out, pixels);
        return out;
    }
};

// Gives the reader tests a route from raw bytes to a status, through a real file in the fixture's
// directory.
class TiffReaderTest : public FormatsTest {
protected:
    // ReadHeader's status for a file of these bytes.
    int headerStatus(const Bytes& bytes, CTiffReader& reader)
    {
        testing::writeFile(dir / "case.tif", bytes);
        reader.SetFileName("case.tif", dir.string());
        EXPECT_EQ(reader.Open(CNamedFile::kRead), 0);
        return reader.ReadHeader();
    }
    // For cases where the status is the whole result; the reader is gone on return.
    int headerStatus(const Bytes& bytes)
    {
        CTiffReader reader;
        return headerStatus(bytes, reader);
    }
};

TEST_F(TiffReaderTest, RefusedFilesGetTheirCodes)
{
    using B = TiffBuilder;
    struct Case {
        const char* what;
        Bytes bytes;
        int want;
    };
    // The order mark alone is changed; the numbers behind it stay little-endian, so the refusal
    // has to come from the mark.
    Bytes mm = B::grey(8, 8).build();
    mm[0] = mm[1] = 'M';
    Bytes version = B::grey(8, 8).build();
    version[2] = 43;
    // The directory starts at 8, so bytes 8 and 9 are its entry count, low byte first.
    Bytes zeroEntries = B::grey(8, 8).build();
    zeroEntries[8] = zeroEntries[9] = 0;
    Bytes manyEntries = B::grey(8, 8).build();
    // One more than kMaxEntries.
    manyEntries[8] = 201;
    Bytes truncated = B::grey(8, 8).build();
    // Entries start at byte 10 and take 12 bytes, so a cut at 40 falls inside the third one, which
    // spans bytes 34 to 45.
    truncated.resize(40);
    // Without tag 254 the directory is not chosen, and its next offset leads back to itself. The
    // parser has to give up on the chain, and the code expected is kBadFile, not the kBadSubFile
    // of a chain that ends normally.
    B loop = B::grey(8, 8);
    loop.remove(254);
    loop.nextIfd = 8;  // points back at itself
    // The cases start from the 8 × 8 grey file that the first one shows to be accepted, so a
    // refusal is due to the change named beside it. Those that turn the file into RGB also set the
    // sample fields they need, so that no earlier check in ReadHeader answers first.
    const Case cases[] = {
        {"grey 8x8 accepted", B::grey(8, 8).build(), 0},
        {"SubfileType 1 chooses too", B::grey(8, 8).remove(254).shortTag(255, 1).build(), 0},
        {"no 254 or 255", B::grey(8, 8).remove(254).build(), tiff::kBadSubFile},
        {"a loop of directories", loop.build(), tiff::kBadFile},
        {"Motorola order", mm, tiff::kBadByteOrder},
        {"not 42", version, tiff::kBadVersion},
        {"no entries", zeroEntries, tiff::kBadFile},
        {"201 entries", manyEntries, tiff::kBadFile},
        {"cut inside the directory", truncated, tiff::kSysErr},
        {"RowsPerStrip 2^32-1", B::grey(8, 8).longTag(278, 0xFFFFFFFF).build(), tiff::kBadFile},
        {"RowsPerStrip above ImageLength", B::grey(8, 8).longTag(278, 9).build(), tiff::kBadFile},
        {"width as ASCII", B::grey(8, 8).add(256, 2, 2, {'8', 0}).build(), tiff::kBadFile},
        {"width as a huge LONG", B::grey(8, 8).longTag(256, 40000).build(), tiff::kBadFile},
        {"two widths", B::grey(8, 8).add(256, 3, 2, B::u16s({8, 8})).build(), tiff::kBadFile},
        {"width 0", B::grey(8, 8).shortTag(256, 0).build(), tiff::kBadFile},
        {"no height", B::grey(8, 8).remove(257).build(), tiff::kFieldMissing},
        {"no strips", B::grey(8, 8).remove(273).build(), tiff::kFieldMissing},
        {"LZW", B::grey(8, 8).shortTag(259, 5).build(), tiff::kBadCompression},
        {"4 bits", B::grey(8, 8).shortTag(258, 4).build(), tiff::kSampleSize},
        {"16-bit RGB", B::grey(8, 8).shortTag(262, 2).shortTag(277, 3).add(258, 3, 3, B::u16s({16, 16, 16})).build(),
         tiff::kSampleSize},
        {"RGBA", B::grey(8, 8).shortTag(262, 2).shortTag(277, 4).add(258, 3, 3, B::u16s({8, 8, 8})).build(),
         tiff::kBadSamplesPerPix},
        {"planar RGB", B::grey(8, 8).shortTag(262, 2).shortTag(277, 3).shortTag(284, 2).build(), tiff::kBadPlanar},
        {"FillOrder 2", B::grey(8, 8).shortTag(266, 2).build(), tiff::kBitsOrdering},
        {"Orientation 3", B::grey(8, 8).shortTag(274, 3).build(), tiff::kBadOrientation},
        {"CMYK", B::grey(8, 8).shortTag(262, 5).build(), tiff::kUnsupported},
        {"palette without ColorMap", B::grey(8, 8).shortTag(262, 3).build(), tiff::kBadFile},
        {"palette with a short ColorMap", B::grey(8, 8).shortTag(262, 3).add(320, 3, 48, Bytes(96, 0)).build(),
         tiff::kBadFile},
        {"1001 strips", B::grey(8, 8).add(273, 4, 1001, Bytes(4004, 0)).add(279, 4, 1001, Bytes(4004, 0)).build(),
         tiff::kBadFile},
        {"offset and count tables differ", B::grey(8, 8).add(273, 4, 2, B::u32s({0, 40})).build(), tiff::kBadFile},
        {"strip table past the end", B::grey(8, 8).add(273, 4, 2, B::u32s({0, 40})).add(279, 4, 300, Bytes(8, 0)).build(),
         tiff::kBadFile},
    };
    // EXPECT rather than ASSERT, so one wrong code does not hide the cases after it.
    for (const Case& c : cases)
        EXPECT_EQ(headerStatus(c.bytes), c.want) << c.what;
}

// Covers both paths of the row reader: strips merged into one and read straight through, and
// separate strips that need a seek at each start.
TEST_F(TiffReaderTest, RowsComeFromStripsWithAndWithoutGaps)
{
    // 8 × 8 grey in strips of 3 rows. Contiguous strips read as one; with
    // gaps (filled with 0xEE) each strip gives exactly RowsPerStrip rows.
    for (bool gaps : {false, true}) {
        TiffBuilder t = TiffBuilder::grey(8, 8);
        Bytes pixels;
        std::vector<std::uint32_t> offsets;
        for (int s = 0; s < 3; ++s) {
            offsets.push_back(static_cast<std::uint32_t>(pixels.size()));
            // 3 + 3 + 2 rows make up the 8; the last strip is shorter than RowsPerStrip.
            const int rows = s < 2 ? 3 : 2;
            pixels.insert(pixels.end(), t.pixels.begin() + s * 24, t.pixels.begin() + s * 24 + rows * 8);
            // Offsets become 0, 29 and 58 instead of 0, 24 and 48. 0xEE is 238, above the largest
            // pixel value of 189, so a gap byte read as a pixel cannot pass unnoticed.
            if (gaps)
                pixels.insert(pixels.end(), 5, 0xEE);
        }
        // The expected rows are saved before t.pixels is replaced by the version with gaps.
        const Bytes want = t.pixels;
        t.pixels = pixels;
        t.longTag(278, 3);
        t.add(273, 4, 3, TiffBuilder::u32s({offsets[0], offsets[1], offsets[2]}));
        // The counts are SHORT while the offsets are LONG, so the two tables are read with
        // different value sizes. The counts leave out the gap bytes.
        t.add(279, 3, 3, TiffBuilder::u16s({24, 24, 16}));
        CTiffReader reader;
        ASSERT_EQ(headerStatus(t.build(), reader), 0);
        EXPECT_EQ(reader.Parsed().strips.size(), gaps ? 3u : 1u);
        Bytes got(64);
        // The row number is ignored by the reader, so -1 serves for each call and the rows arrive
        // in order.
        for (int r = 0; r < 8; ++r)
            ASSERT_EQ(reader.ReadGreyRow(-1, got.data() + 8 * r), 0);
        EXPECT_EQ(got, want) << (gaps ? "with gaps" : "contiguous");
        EXPECT_NE(reader.ReadGreyRow(-1, got.data()), 0) << "no ninth row";
    }
}

// Checks what each kind of stored row turns into, and that asking for the wrong kind of row is
// refused.
TEST_F(TiffReaderTest, WhiteIsZeroBilevelAndPaletteRowsAreWidened)
{
    // White-is-zero grey is inverted.
    TiffBuilder g = TiffBuilder::grey(8, 8).shortTag(262, 0);
    CTiffReader a;
    ASSERT_EQ(headerStatus(g.build(), a), 0);
    std::uint8_t row[32];
    ASSERT_EQ(a.ReadGreyRow(-1, row), 0);
    // Pixel 1 is stored as 3, and inverting it gives 252.
    EXPECT_EQ(row[1], 255 - 3);
    EXPECT_EQ(a.ReadColourRow(-1, row), kNotSupported) << "a colour row from a grey file";

    // Bilevel: most significant bit first, 1 white.
    TiffBuilder b = TiffBuilder::grey(10, 8).shortTag(258, 1).longTag(279, 16);
    b.pixels.assign(16, 0);
    // 0xA0 is 10100000, which sets pixels 0 and 2. 0x40 in the second byte sets its second bit,
    // pixel 9; the six bits after that are padding.
    b.pixels[0] = 0xA0;
    b.pixels[1] = 0x40;
    CTiffReader br;
    ASSERT_EQ(headerStatus(b.build(), br), 0);
    ASSERT_EQ(br.ReadGreyRow(-1, row), 0);
    EXPECT_EQ(Bytes(row, row + 10), (Bytes{255, 0, 255, 0, 0, 0, 0, 0, 0, 255}));

    // Palette: the high byte of each ColorMap value.
    Bytes map(1536, 0);
    for (int i = 0; i < 256; ++i) {
        // The values are little-endian, so the odd byte is the high one. Blue gets its low byte
        // alone and must therefore read as 0.
        map[2 * i + 1] = static_cast<std::uint8_t>(i);              // red
        map[512 + 2 * i + 1] = static_cast<std::uint8_t>(255 - i);  // green
        map[1024 + 2 * i] = 0xFF;                                   // blue low byte only
    }
    TiffBuilder p = TiffBuilder::grey(8, 8).shortTag(262, 3).add(320, 3, 768, map);
    CTiffReader pr;
    ASSERT_EQ(headerStatus(p.build(), pr), 0);
    EXPECT_EQ(pr.GetFileInfo().kind, kKindPalette);
    ASSERT_EQ(pr.ReadColourRow(-1, row), 0);
    // The second pixel has index 3: a zero byte, red 3, green 255 - 3 = 252 and blue 0.
    EXPECT_EQ(Bytes(row + 4, row + 8), (Bytes{0, 3, 252, 0}));
    EXPECT_EQ(pr.ReadGreyRow(-1, row), kNotSupported);
}

TEST_F(TiffReaderTest, ResolutionComesFromXResolution)
{
    // Type 5 is RATIONAL, a numerator and a denominator: 600 / 2 gives 300 dots per inch.
    EXPECT_EQ(headerStatus(TiffBuilder::grey(8, 8).add(282, 5, 1, TiffBuilder::u32s({600, 2})).build()), 0);
    CTiffReader r;
    headerStatus(TiffBuilder::grey(8, 8).add(282, 5, 1, TiffBuilder::u32s({600, 2})).build(), r);
    EXPECT_EQ(r.GetFileInfo().resolution, 300);
    CTiffReader zero;
    headerStatus(TiffBuilder::grey(8, 8).add(282, 5, 1, TiffBuilder::u32s({600, 0})).build(), zero);
    EXPECT_EQ(zero.GetFileInfo().resolution, 72) << "a zero denominator keeps 72";
}

// Pins the writer's output byte by byte, since the offsets are fixed and do not depend on the
// picture's size.
TEST_F(FormatsTest, TheWriterLaysOutTheFixedFile)
{
    auto grey = patternImage(21, 9, IMAGE_GREY8, 1);
    auto colour = patternImage(21, 9, IMAGE_RGB32, 2);
    ASSERT_EQ(save(*grey, dir / "g.tif", {}, 300), 0);
    ASSERT_EQ(save(*colour, dir / "c.tif"), 0);
    const Bytes g = testing::readFile(dir / "g.tif");
    const Bytes c = testing::readFile(dir / "c.tif");
    // The preamble takes 428 bytes for grey and 378 for RGB. Rows follow without padding, 21 and
    // 63 bytes long.
    ASSERT_EQ(g.size(), 428u + 21 * 9);
    ASSERT_EQ(c.size(), 378u + 3 * 21 * 9);
    EXPECT_EQ(Bytes(g.begin(), g.begin() + 8), (Bytes{'I', 'I', 42, 0, 230, 0, 0, 0}));
    EXPECT_EQ(Bytes(c.begin() + 4, c.begin() + 8), (Bytes{180, 0, 0, 0}));
    EXPECT_EQ(g[230], 16);
    // Building a string from a char pointer stops at the first zero byte, so these lines check the
    // terminators as well as the positions.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&g[120])), "Kervane");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&g[146])), "1.0");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&c[96])), "Kervane 1.0");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&c[132])), "91:01:01 00:00:00");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&c[154])), "ORVWIN");
    EXPECT_EQ(g[8] | (g[9] << 8), 300) << "XResolution numerator";
    // Row 3, column 5: three full rows of 21 bytes, then 5.
    EXPECT_EQ(g[428 + 21 * 3 + 5], testing::pixelByte(IMAGE_GREY8, 1, 3, 5));
    // Byte 4 of a packed row is the green of pixel 1. In the 32-bit image the same sample is byte
    // 6, because a pixel there takes four bytes and starts with an unused one.
    EXPECT_EQ(c[378 + 63 * 2 + 4], testing::pixelByte(IMAGE_RGB32, 2, 2, 6)) << "R,G,B packed";

    // Motorola order: numbers swapped, pixels not; our reader refuses it.
    WriterOptions mac;
    mac.macintoshOrder = true;
    ASSERT_EQ(save(*colour, dir / "m.tif", mac), 0);
    const Bytes m = testing::readFile(dir / "m.tif");
    ASSERT_EQ(m.size(), c.size());
    EXPECT_EQ(Bytes(m.begin(), m.begin() + 8), (Bytes{'M', 'M', 0, 42, 0, 0, 0, 180}));
    // Samples of 8 bits have no byte order, so the pixel area must match the Intel file exactly.
    EXPECT_TRUE(std::equal(m.begin() + 378, m.end(), c.begin() + 378));
    EXPECT_EQ(load(dir / "m.tif").status, tiff::kBadByteOrder);
}

// Saves and reloads each of the four layouts. Grey and RGB must come back unchanged; bilevel and
// palette lose detail, so they are compared with the values that the loss should give.
TEST_F(FormatsTest, EveryTiffOptionReadsBack)
{
    auto grey = patternImage(19, 11, IMAGE_GREY8, 3);
    auto colour = patternImage(19, 11, IMAGE_RGB32, 4);
    const Bytes greyBytes = imageBytes(*grey);
    const Bytes colourBytes = imageBytes(*colour);
    WriterOptions bitmap;
    bitmap.saveAsBitmap = true;
    WriterOptions eight;
    eight.saveAs8Bit = true;

    ASSERT_EQ(save(*grey, dir / "g.tif", {}, 150), 0);
    auto g = load(dir / "g.tif");
    ASSERT_EQ(g.status, 0);
    EXPECT_EQ(g.info.resolution, 150);
    EXPECT_EQ(imageBytes(*g.image), greyBytes);

    ASSERT_EQ(save(*colour, dir / "c.tif"), 0);
    auto c = load(dir / "c.tif");
    ASSERT_EQ(c.status, 0);
    EXPECT_EQ(imageBytes(*c.image), colourBytes);

    ASSERT_EQ(save(*grey, dir / "b.tif", bitmap), 0);
    // 19 pixels at 1 bit take 3 bytes per row.
    EXPECT_EQ(testing::readFile(dir / "b.tif").size(), 428u + 3 * 11);
    auto b = load(dir / "b.tif");
    ASSERT_EQ(b.status, 0);
    // The same threshold as in WriteGreyRow: 127 becomes 0 and 128 becomes 255.
    Bytes threshold = greyBytes;
    for (auto& v : threshold)
        v = v >= 128 ? 255 : 0;
    EXPECT_EQ(imageBytes(*b.image), threshold);

    ASSERT_EQ(save(*colour, dir / "p.tif", eight), 0);
    // One index byte per pixel, behind a preamble made longer by the colour map.
    EXPECT_EQ(testing::readFile(dir / "p.tif").size(), 1908u + 19 * 11);
    auto p = load(dir / "p.tif");
    ASSERT_EQ(p.status, 0);
    EXPECT_EQ(p.info.kind, kKindPalette);
    const Bytes got = imageBytes(*p.image);
    for (std::size_t i = 0; i < got.size(); i += 4) {
        int r, gg, bb;
        CTiffWriter::PaletteColour(
            CTiffWriter::PaletteIndex(colourBytes[i + 1], colourBytes[i + 2], colourBytes[i + 3]), r, gg, bb);
        // The colour read from the file's map has to equal the one PaletteColour computes, which
        // ties the map written in WriteHeader to the indices in the rows.
        ASSERT_EQ(Bytes(got.begin() + static_cast<long>(i), got.begin() + static_cast<long>(i) + 4),
                  (Bytes{0, static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(gg), static_cast<std::uint8_t>(bb)}))
            << "pixel " << i / 4;
        // Red levels lie about 36.4 apart. Rounding moves a value by half of that, and truncation
        // in PaletteColour adds less than 1, so 19 is the limit. Blue levels lie 85 apart, which
        // keeps the error under 43.
        ASSERT_LE(std::abs(r - colourBytes[i + 1]), 19);
        ASSERT_LE(std::abs(bb - colourBytes[i + 3]), 43);
    }
}

}  // namespace
}  // namespace orv::formats

namespace orv::formats {
namespace {

// Serves reads from a byte array that it owns, and returns 1 for a range that does not fit.
class MemorySource final : public tiff::ByteSource {
public:
    explicit MemorySource(Bytes b) : b_(std::move(b)) {}
    int ReadAt(std::uint32_t position, void* out, std::uint32_t count) override
    {
        // The position is tested first so that the subtraction cannot wrap, and no sum is formed
        // that could overflow. With 100 bytes, 10 at position 90 fit and 11 do not.
        if (position > b_.size() || count > b_.size() - position)
            return 1;
        std::memcpy(out, b_.data() + position, count);
        return 0;
    }

private:
    Bytes b_;
};

// These files parse without error, so the refusals come from DosCheck. Two cases carry two faults
// at once and show by the code returned which check runs first.
TEST(TiffDos, TheDosChecksRefuseInTheirOrder)
{
    using B = TiffBuilder;
    struct Case {
        const char* what;
        B file;
        int kind, want;
    };
    const Case cases[] = {
        {"grey", B::grey(8, 8), tiff::kDosGrey, 0},
        {"bilevel", B::grey(8, 8).shortTag(258, 1), tiff::kDosBilevel, 0},
        {"4-bit grey is bilevel with the wrong size", B::grey(8, 8).shortTag(258, 4), tiff::kDosBilevel, tiff::kSampleSize},
        {"palette needs no sample count", B::grey(8, 8).shortTag(262, 3).shortTag(277, 7), tiff::kDosPalette, 0},
        {"RGB with one sample", B::grey(8, 8).shortTag(262, 2), tiff::kDosRGB, tiff::kBadSamplesPerPix},
        {"YCbCr", B::grey(8, 8).shortTag(262, 6), tiff::kDosUnsupported, tiff::kUnsupported},
        {"compression before fill order", B::grey(8, 8).shortTag(259, 2).shortTag(266, 2), tiff::kDosGrey,
         tiff::kBadCompression},
        {"fill order before orientation", B::grey(8, 8).shortTag(266, 2).shortTag(274, 2), tiff::kDosGrey,
         tiff::kBitsOrdering},
    };
    for (const Case& c : cases) {
        MemorySource src(c.file.build());
        tiff::Directory d;
        // ASSERT, since the fields of a directory that failed to parse would say nothing about the
        // checks below.
        ASSERT_EQ(tiff::ParseDirectory(src, d), 0) << c.what;
        EXPECT_EQ(tiff::DosKindOf(d), c.kind) << c.what;
        EXPECT_EQ(tiff::DosCheck(d), c.want) << c.what;
    }
    EXPECT_EQ(tiff::DosSizeClass(92, 68), 0);
    // One pixel too wide for 92 moves the picture up a class even though its height of 10 would
    // fit; both sides must fit the frame.
    EXPECT_EQ(tiff::DosSizeClass(93, 10), 1);
    EXPECT_EQ(tiff::DosSizeClass(736, 544), 3);
    EXPECT_EQ(tiff::DosSizeClass(737, 1), -1);
    EXPECT_STREQ(tiff::ErrorName(tiff::kTooBig), "TFTooBig");
}

// Uses the shorter version and artist strings of the DOS program. The bilevel sizes still equal
// those of the grey file above, 428 and 230, so text length does not move the layout.
TEST(TiffDos, TheDosLayoutsHaveTheirFixedOffsets)
{
    struct Case {
        tiff::Layout layout;
        std::size_t size;
        std::uint32_t ifd;
    };
    for (const Case& c : {Case{tiff::Layout::Bilevel, 428, 230}, Case{tiff::Layout::Palette, 1908, 1710}}) {
        tiff::WriteParams p;
        p.layout = c.layout;
        p.width = 1;
        p.height = 1;
        p.version = "1";
        p.artist = "ORV-PC";
        const Bytes b = tiff::BuildPreamble(p);
        ASSERT_EQ(b.size(), c.size);
        EXPECT_EQ(b[4] | (b[5] << 8), static_cast<int>(c.ifd));
        // The bytes end before the first pixel, which is enough here because parsing reads the
        // header and directory and no pixels.
        MemorySource src(b);
        tiff::Directory d;
        ASSERT_EQ(tiff::ParseDirectory(src, d), 0);
        // The strip has to begin right after the preamble, where the rows are appended.
        EXPECT_EQ(d.stripOffsets, c.size);
        EXPECT_EQ(tiff::DosCheck(d), 0);
    }
    EXPECT_EQ(tiff::StoredRowBytes(tiff::Layout::Bilevel, 1), 1u);
    EXPECT_EQ(tiff::StoredRowBytes(tiff::Layout::Bilevel, 9), 2u);
}

}  // namespace
}  // namespace orv::formats
