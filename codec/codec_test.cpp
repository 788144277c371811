/*
 * Checks the table block, the stream format, the fast codec and its error codes. The main path
 * makes a picture, encodes it, and compares stream and decoded pixels with the literal model run
 * on the same block; fixed hashes and PSNR floors back that up. Other tests damage table files or
 * patch single bytes of a good stream and expect a given refusal. Buffer sizes and processor
 * limits are process-wide settings, so tests that change them put them back.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "codec/codec_reference.h"
#include "codec/jpeg.h"
#include "codec/jpeg_image.h"
#include "codec/table_layout.h"
#include "codec/transform.h"

namespace orv::codec {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A file that can't be opened gives an empty result, which the size checks and comparisons in the
// tests then report.
Bytes readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& p, const Bytes& b) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Loaded once, on first use, and shared by the tests, so callers copy it before changing a byte.
const Bytes& tableBlock() {
    static const Bytes block = readFile(ORV_CODEC_TABLE_BLOCK);
    return block;
}

uint64_t fnv1a(const Bytes& b) {
    uint64_t h = 14695981039346656037ull;
    // The XOR comes before the multiplication, and the product wraps at 64 bits; the fixed hashes
    // below depend on both.
    for (uint8_t c : b) h = (h ^ c) * 1099511628211ull;
    return h;
}

// Smooth gradients, a disc, hard edges and deterministic noise.
Bytes synthetic(int w, int h, bool colour, uint32_t seed = 1) {
    Bytes px(size_t(w) * h * (colour ? 3 : 1));
    uint32_t r = seed;
    size_t i = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Steps once per pixel, not per channel, so a colour pixel has the same noise in its
            // three channels. The 32-bit wrap is part of the generator.
            r = r * 1664525u + 1013904223u;
            // The top four bits, 0 to 15, become -8 to 7.
            int noise = int(r >> 28) - 8;
            bool disc = (x - w / 2) * (x - w / 2) + (y - h / 3) * (y - h / 3) < (w / 5) * (w / 5);
            bool bar = (x / 12) % 2 == 0 && y > 2 * h / 3;
            // A grey picture uses just the first entry, so it holds the left-to-right ramp and the
            // noise; the disc and the bars are in the blue channel.
            int base[3] = {255 * x / w, 255 * y / h, disc ? 230 : bar ? 20 : 128};
            for (int c = 0; c < (colour ? 3 : 1); ++c) px[i++] = uint8_t(std::clamp(base[c] + noise, 0, 255));
        }
    return px;
}

// A photograph: ImageMagick's built-in rose picture scaled to w x h.
Bytes natural(int w, int h, bool colour) {
    // The process id and the size in the name keep test programs that run at the same time from
    // sharing a file.
    fs::path ppm = fs::temp_directory_path() / ("orv_codec_rose_" + std::to_string(::getpid()) + "_" +
                                                std::to_string(w) + "x" + std::to_string(h) + ".ppm");
    // The exclamation mark makes convert ignore the aspect ratio and give exactly w x h pixels.
    std::string cmd = "convert rose: -resize " + std::to_string(w) + "x" + std::to_string(h) + "! ppm:" + ppm.string();
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    Bytes file = readFile(ppm);
    fs::remove(ppm);
    // Takes the pixels from the end of the file, so the PPM header needs no parsing. A short file
    // is taken whole and then fails the size check.
    Bytes rgb(file.end() - std::min(file.size(), size_t(w) * h * 3), file.end());
    EXPECT_EQ(rgb.size(), size_t(w) * h * 3);
    if (colour) return rgb;
    Bytes grey(size_t(w) * h);
    for (size_t i = 0; i < grey.size() && 3 * i + 2 < rgb.size(); ++i)
        grey[i] = uint8_t((299 * rgb[3 * i] + 587 * rgb[3 * i + 1] + 114 * rgb[3 * i + 2]) / 1000);
    return grey;
}

// Serves `s` in pieces of at most `piece` bytes.
JpegReadFn reader(const Bytes& s, size_t piece = SIZE_MAX) {
    // Held by shared pointer so that copies of the reader go on from one position. The stream
    // itself is captured by reference and has to outlive the reader.
    auto pos = std::make_shared<size_t>(0);
    return [&s, piece, pos](uint8_t* d, size_t n) {
        size_t k = std::min({n, piece, s.size() - *pos});
        if (k > 0) std::memcpy(d, s.data() + *pos, k);
        *pos += k;
        // Once the stream is used up, this returns 0.
        return long(k);
    };
}

Bytes encode(const Bytes& px, int w, int h, bool colour, int quality) {
    Bytes s;
    EXPECT_EQ(encodeImage(px.data(), w, h, colour, quality, s), 0);
    return s;
}

double psnr(const Bytes& a, const Bytes& b) {
    double se = 0;
    for (size_t i = 0; i < a.size(); ++i) se += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    // Equal pictures would divide by zero, so they get 99 dB. Callers compare sizes first, as b is
    // read up to the length of a.
    return se == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * a.size() / se);
}

struct Segment {
    uint8_t marker;
    int length;  // the 16-bit little-endian length word, -1 for none
    size_t at;   // offset of the marker
};

// The segments from SOI to SOS (the DHT code bits are skipped by their
// stated length plus the stuffed bytes).
std::vector<Segment> segments(const Bytes& s) {
    std::vector<Segment> out{{s[1], -1, 0}};
    size_t p = 2;
    while (p + 3 < s.size()) {
        uint8_t m = s[p + 1];
        int len = s[p + 2] | (s[p + 3] << 8);
        out.push_back({m, len, p});
        // Stops here because picture data, not another segment, follows SOS.
        if (m == 0xDA) break;
        size_t body = m == 0xC0 ? size_t(len - 3) : size_t(len);  // SOF0 states three more
        size_t end = p + 2 + body;
        if (m == 0xC4) {
            // The code bits start after the marker, the 19 fixed bytes and one byte per symbol.
            // The counts are read from p + 5, past marker, length and id.
            size_t codesAt = p + 2 + 19 + [&] {
                int n = 0;
                for (int i = 0; i < 16; ++i) n += s[p + 5 + i];
                return n;
            }();
            // The stated length leaves out stuffed zeros, so each 0xFF moves the end on by one.
            // The loop tests the moved end, which also catches an 0xFF in the added stretch.
            for (size_t i = codesAt; i < end && i < s.size(); ++i)
                if (s[i] == 0xFF) ++end;
        }
        p = end;
    }
    return out;
}

std::vector<int> lengths(const std::vector<Segment>& segs, uint8_t marker) {
    std::vector<int> out;
    for (const Segment& s : segs)
        if (s.marker == marker) out.push_back(s.length);
    return out;
}

// ---------------------------------------------------------------------------
// Table block

TEST(CodecTables, BlockHasTheLayoutAndTheStandardValues) {
    using namespace layout;
    const Bytes& b = tableBlock();
    // Fatal on purpose: the checks below index far into the block.
    ASSERT_EQ(b.size(), 159651u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 11), "QUIRKYHELIX");
    const uint8_t* enc = b.data() + kMarkerBytes;
    // Zigzag order of Table K.1 / K.2.
    EXPECT_EQ(getU16(enc + kEncLumaQuant), 16);
    EXPECT_EQ(getU16(enc + kEncLumaQuant + 2), 11);
    EXPECT_EQ(getU16(enc + kEncLumaQuant + 4), 12);
    EXPECT_EQ(getU16(enc + kEncLumaQuant + 126), 99);
    EXPECT_EQ(getU16(enc + kEncChromaQuant), 17);
    EXPECT_EQ(enc[kEncZigzag + 2], 8);
    EXPECT_EQ(enc[kEncZigzag + 63], 63);
    // Weight tables, exact halves included.
    struct W {
        size_t table;
        int i, value;
    } weights[] = {{kEncRedWeight, 5, 1},     {kEncRedWeight, 15, 4},   {kEncRedWeight, 255, 76},
                   {kEncGreenWeight, 50, 29}, {kEncGreenWeight, 150, 88}, {kEncGreenWeight, 255, 150},
                   {kEncBlueWeight, 50, 6},   {kEncBlueWeight, 150, 17}, {kEncBlueWeight, 255, 28}};
    // The values fit weights of 0.30, 0.59 and 0.11. Exact halves go down for red and green, 0.30
    // x 5 = 1.5 giving 1, but up for blue, 0.11 x 50 = 5.5 giving 6.
    for (const W& w : weights) EXPECT_EQ(enc[w.table + w.i], w.value) << w.table << " " << w.i;
    // Position words and a lookup entry: u = 1, x = 0 uses m = 32138 (k = 1).
    EXPECT_EQ(getU16(enc + kEncRowPositions + 2 * 8), 1464 + 2920);
    // The row position above lies 948 bytes, or 237 entries, further on. The column index is
    // offset by 365, so sample 0 meets the factor 237 - 365 = -128: the level shift is built into
    // the positions.
    EXPECT_EQ(getU16(enc + kEncColPositions + 2 * 8), 516 + 2920);
    EXPECT_EQ(getI32(enc + kEncFdctTables + 4 * (730 + 0)), -365 * 32138);
    // DC luminance: symbol 0 has the 2-bit code 00, symbol 11 the 9-bit 111111110.
    EXPECT_EQ(enc[kEncDcLuma], 2);
    EXPECT_EQ(enc[kEncDcLuma + 11], 9);
    // Twelve length bytes come first, then two bytes per code, which puts symbol 11 at 12 + 22.
    // The 9-bit code is moved up by 7 to fill the top of the word.
    EXPECT_EQ(getU16(enc + kEncDcLuma + 12 + 22), 0b111111110u << 7);
    // AC luminance: EOB 1010, ZRL 11111111001, (0, 1) 00.
    EXPECT_EQ(enc[kEncAcLuma + 0], 4);
    EXPECT_EQ(getU16(enc + kEncAcLuma + 176), 0b1010u << 12);
    EXPECT_EQ(enc[kEncAcLuma + 11 * 15], 11);
    // Entry 165 is 11 x 15 + 0, a run of 15 with size 0; its code word lies 2 x 165 bytes into the
    // codes.
    EXPECT_EQ(getU16(enc + kEncAcLuma + 176 + 2 * 165), 0b11111111001u << 5);
    EXPECT_EQ(enc[kEncAcLuma + 1], 2);

    const uint8_t* dec = enc + kEncoderPartBytes;
    EXPECT_EQ(getU16(dec + kDecTableA + 2 * 255), 130);  // 30 * 255 / 59 = 129.66
    EXPECT_EQ(getU16(dec + kDecTableB + 2 * 255), 48);   // 47.54
    EXPECT_EQ(getU16(dec + kDecTableC + 2 * 255), 432);  // 432.2
    EXPECT_EQ(dec[kDecIdctMap + 0], 0);                  // N(0, 0) = 23170
    EXPECT_EQ(dec[kDecIdctMap + 1], 1);                  // N(0, 1) = 32137
    EXPECT_EQ(dec[kDecIdctMap + 8 * 7 + 1], 9);          // N(7, 1) = -32137
    // Each table starts with the product for -1024, and table 2 begins 2 x 2048 entries in.
    EXPECT_EQ(getI32(dec + kDecoderPartBytes + 4 * (2048 * 2 + 0)), -1024 * 30274);
}

TEST(CodecTables, TestProgramCarriesTheBlockAndTheFallbackFile) {
    std::ifstream self(ownProgramFile(), std::ios::binary);
    // The block is the very end of the program file, so it is found by counting back from there.
    self.seekg(-159651, std::ios::end);
    Bytes tail(159651);
    ASSERT_TRUE(self.read(reinterpret_cast<char*>(tail.data()), 159651));
    EXPECT_EQ(tail, tableBlock());
    // The fallback file holds the 43352 bytes after the 11-byte marker, which is the encoder's
    // part. That is why it can stand in for the encoder but not for the decoder.
    EXPECT_EQ(readFile(fs::canonical(ownProgramFile()).parent_path() / "jpeg_enc.bin"),
              Bytes(tableBlock().begin() + 11, tableBlock().begin() + 11 + 43352));
}

// The figures fit a fixed part plus the buffer asked for, with a least buffer size. The encoder
// needs 45599 plus at least 10000, so 7000 still gives 55599. The decoder needs 119264 plus at
// least 5000, so 7000 gives 126264.
TEST(CodecTables, MemoryFigures) {
    struct Case {
        uint32_t asked, encoder, decoder;
    } cases[] = {{0, 55599, 124264}, {5000, 55599, 124264}, {50000, 95599, 169264}, {7000, 55599, 126264}};
    for (const Case& c : cases) {
        EXPECT_EQ(JPEG_ENCODE_GET_MEM_NEEDED(c.asked), c.encoder) << c.asked;
        EXPECT_EQ(JPEG_DECODE_GET_MEM_NEEDED(c.asked), c.decoder) << c.asked;
    }
    // The sizes asked for stay in force for codecs started later, so the test ends by setting
    // 50000 and 5000 again.
    JPEG_ENCODE_GET_MEM_NEEDED(50000);
    JPEG_DECODE_GET_MEM_NEEDED(5000);
}

// Gives each test a fresh directory of made-up program files and removes it afterwards. program()
// builds the file, and the two Works helpers tell whether a codec starts from it.
class TableFiles : public ::testing::Test {
protected:
    fs::path dir = fs::temp_directory_path() / ("orv_codec_tables_" + std::to_string(::getpid()));
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }

    // A stand-in program file: `lead` bytes of filler then `tail`.
    TableSource program(const std::string& name, size_t lead, const Bytes& tail, bool withFallback) {
        Bytes b(lead, 0x90);
        b.insert(b.end(), tail.begin(), tail.end());
        writeFile(dir / name, b);
        // The fallback path is filled in either way, but the file is written just on request. Its
        // name comes from the case name, so one case can't pick up another's file.
        TableSource src{dir / name, dir / (name + ".fallback")};
        if (withFallback) writeFile(src.fallbackFile, Bytes(tableBlock().begin() + 11, tableBlock().begin() + 11 + 43352));
        return src;
    }
    static bool encoderWorks(const TableSource& s) {
        JPEG_Encode_Rec* e = JPEG_ENCODE_INITIATE(s);
        // Also called with null when the codec was refused.
        JPEG_ENCODE_TERMINATE(e);
        return e != nullptr;
    }
    static bool decoderWorks(const TableSource& s) {
        JPEG_Decode_Rec* d = JPEG_DECODE_INITIATE(s);
        JPEG_DECODE_TERMINATE(d);
        return d != nullptr;
    }
};

TEST_F(TableFiles, MissingOrDamagedBlockGivesNoCodec) {
    Bytes good = tableBlock();
    // Changes one byte and keeps the size, so a refusal comes from the content. The offsets in the
    // cases add 11 because layout positions count from after the marker.
    auto damaged = [&](size_t at, uint8_t v) {
        Bytes b = good;
        b[at] = v;
        return b;
    };
    using namespace layout;
    // Each half of the block is checked for its own codec: a bad encoder table leaves the decoder
    // working, and the other way round. The fallback counts just when the program file is too
    // short for a block. A long file with a wrong marker or none is refused even with the fallback
    // present.
    struct Case {
        const char* name;
        size_t lead;
        Bytes tail;
        bool fallback, encoder, decoder;
    } cases[] = {
        {"intact", 5000, good, false, true, true},
        {"no_block", 200000, {}, true, false, false},
        {"wrong_marker", 5000, damaged(3, 'x'), true, false, false},
        {"bad_lookup_entry", 5000, damaged(11 + kEncFdctTables + 40, 0x55), false, false, true},
        {"code_length_17", 5000, damaged(11 + kEncAcLuma + 3, 17), false, false, true},
        {"zigzag_out_of_range", 5000, damaged(11 + kEncZigzag + 5, 64), false, false, true},
        {"bad_inverse_map", 5000, damaged(11 + kEncoderPartBytes + kDecIdctMap + 9, 14), false, true, false},
        {"bad_inverse_entry", 5000, damaged(11 + kEncoderPartBytes + kDecoderPartBytes + 100, 1), false, true, false},
        // Too short to hold a block: the encoder reads "jpeg_enc.bin" instead.
        {"short_with_fallback", 1000, {}, true, true, false},
        {"short_without_fallback", 1000, {}, false, false, false},
    };
    for (const Case& c : cases) {
        TableSource src = program(c.name, c.lead, c.tail, c.fallback);
        EXPECT_EQ(encoderWorks(src), c.encoder) << c.name;
        EXPECT_EQ(decoderWorks(src), c.decoder) << c.name;
    }
    // Covers the case where neither file exists.
    EXPECT_FALSE(encoderWorks(TableSource{dir / "absent", dir / "absent.bin"}));
}

TEST_F(TableFiles, FallbackFileEncodesLikeTheBlock) {
    Bytes px = synthetic(48, 32, true);
    Bytes viaBlock = encode(px, 48, 32, true, kQualityGood);
    Bytes viaFallback;
    // The 100-byte program file can't hold a block, so the encoder has to take its tables from the
    // fallback.
    ASSERT_EQ(encodeImage(px.data(), 48, 32, true, kQualityGood, viaFallback, program("short", 100, {}, true)), 0);
    EXPECT_EQ(viaFallback, viaBlock);
}

// The colour transforms follow the tables they load: with weight and colour
// tables other than the standard ones, streams and pixels still match the
// literal model run on the same block.
TEST_F(TableFiles, ColourTransformsFollowTheLoadedTables) {
    using namespace layout;
    Bytes block = tableBlock();
    // Small steps keep the altered tables plausible, so the codec still accepts the block. For the
    // 16-bit tables the low byte is the one changed.
    block[11 + kEncRedWeight + 200] += 1;
    block[11 + kEncBlueWeight + 30] += 2;
    block[11 + kEncoderPartBytes + kDecTableA + 2 * 100] += 3;
    block[11 + kEncoderPartBytes + kDecTableC + 2 * 60] += 1;
    TableSource src = program("altered", 4000, block, false);
    Bytes px = synthetic(48, 32, true);
    Bytes s;
    ASSERT_EQ(encodeImage(px.data(), 48, 32, true, kQualityBest, s, src), 0);
    EXPECT_EQ(s, reference::encode(block, px.data(), 48, 32, true, kQualityBest));
    // Shows that the altered weights do change the stream; without this the test would pass even
    // if the alteration had no effect.
    EXPECT_NE(s, encode(px, 48, 32, true, kQualityBest));
    DecodedImage img;
    ASSERT_EQ(decodeImage(s, img, src), 0);
    int w, h;
    bool colour;
    EXPECT_EQ(img.pixels, reference::decode(block, s, w, h, colour));
}

// ---------------------------------------------------------------------------
// Stream layout

TEST(CodecStream, ColourSegmentsFor184x136) {
    Bytes s = encode(synthetic(184, 136, true), 184, 136, true, kQualityGood);
    auto segs = segments(s);
    // SOI, DQT, SOF0, four DHT and SOS make eight; fatal because the entries are indexed below.
    ASSERT_GE(segs.size(), 8u);
    EXPECT_EQ(segs[0].marker, 0xD8);
    EXPECT_EQ(segs[1].marker, 0xDB);
    EXPECT_EQ(segs[1].length, 260);
    EXPECT_EQ(segs[2].marker, 0xC0);
    EXPECT_EQ(segs[2].length, 20);
    // Skips the marker and the length word, so index 0 is the precision.
    const uint8_t* sof = s.data() + segs[2].at + 4;
    EXPECT_EQ(sof[0], 8);
    EXPECT_EQ(sof[1] | (sof[2] << 8), 136);
    EXPECT_EQ(sof[3] | (sof[4] << 8), 184);
    EXPECT_EQ(Bytes(sof + 5, sof + 15), (Bytes{3, 0, 0x22, 0, 1, 0x11, 1, 2, 0x11, 1}));
    // 19 fixed bytes, the symbols and the code bytes: 19 + 12 + 7 = 38 for DC luminance and 19 +
    // 162 + 288 = 469 for AC luminance. The AC tables have 176 entries, but just the 162 with a
    // code are written.
    EXPECT_THAT(lengths(segs, 0xC4), ::testing::ElementsAre(38, 40, 469, 465));
    std::vector<uint8_t> dhtIds;
    for (const Segment& g : segs)
        if (g.marker == 0xC4) dhtIds.push_back(s[g.at + 4]);
    // Both DC tables come before the AC ones, luminance first in each pair.
    EXPECT_THAT(dhtIds, ::testing::ElementsAre(0x00, 0x01, 0x10, 0x11));
    ASSERT_EQ(segs.back().marker, 0xDA);
    EXPECT_EQ(segs.back().length, 12);
    const uint8_t* sos = s.data() + segs.back().at + 4;
    EXPECT_EQ(Bytes(sos, sos + 10), (Bytes{3, 0, 0x00, 1, 0x11, 2, 0x11, 0, 63, 0}));
    EXPECT_EQ(s[s.size() - 2], 0xFF);
    EXPECT_EQ(s[s.size() - 1], 0xD9);
}

// With one component, just the luminance tables are written: one DQT of 2 + 129 bytes, and two
// Huffman segments with the same lengths as in the colour stream. The component still has sampling
// 0x22.
TEST(CodecStream, GreySegments) {
    Bytes s = encode(synthetic(40, 24, false), 40, 24, false, kQualityBest);
    auto segs = segments(s);
    EXPECT_THAT(lengths(segs, 0xDB), ::testing::ElementsAre(131));
    EXPECT_THAT(lengths(segs, 0xC0), ::testing::ElementsAre(14));
    EXPECT_THAT(lengths(segs, 0xC4), ::testing::ElementsAre(38, 469));
    EXPECT_THAT(lengths(segs, 0xDA), ::testing::ElementsAre(8));
    const uint8_t* sof = s.data() + segs[2].at + 4;
    EXPECT_EQ(Bytes(sof + 5, sof + 9), (Bytes{1, 0, 0x22, 0}));
}

// The DQT values for each quality code: luminance zigzag positions 0, 1 and
// 63 (16, 11, 99 as loaded) and chrominance 0 and 63 (17, 99).
TEST(CodecStream, QuantizationTablesPerQualityCode) {
    // Positive codes from 2 up divide: at 6 the values 16, 11 and 99 give 2, 1 and 16. At -2 they
    // multiply, but the DC entry stays at 16 or 17. At 200 every quotient would be 0 and is raised
    // to 1.
    struct Case {
        int quality;
        int luma[3], chroma[2];
    } cases[] = {
        {6, {2, 1, 16}, {2, 16}},    {4, {4, 2, 24}, {4, 24}},     {1, {16, 11, 99}, {17, 99}},
        {0, {16, 11, 99}, {17, 99}}, {-2, {16, 22, 198}, {17, 198}}, {200, {1, 1, 1}, {1, 1}},
    };
    Bytes px = synthetic(16, 16, true);
    for (const Case& c : cases) {
        Bytes s = encode(px, 16, 16, true, c.quality);
        // The first table id is at offset 6, after SOI, the DQT marker and the length. Each table
        // takes 129 bytes, with its words low byte first.
        auto q = [&](int table, int k) { return s[6 + 129 * table + 1 + 2 * k] | (s[6 + 129 * table + 2 + 2 * k] << 8); };
        EXPECT_EQ(s[6], 0);
        EXPECT_EQ(s[6 + 129], 1);
        EXPECT_EQ(q(0, 0), c.luma[0]) << c.quality;
        EXPECT_EQ(q(0, 1), c.luma[1]) << c.quality;
        EXPECT_EQ(q(0, 63), c.luma[2]) << c.quality;
        EXPECT_EQ(q(1, 0), c.chroma[0]) << c.quality;
        EXPECT_EQ(q(1, 63), c.chroma[1]) << c.quality;
    }
}

// Bits of the entropy-coded data of a 16 x 16 grey MCU of constant 255: the
// DC coefficient 1015 quantizes to 63 (DC quantizer 16) or 508 (2); the AC
// coefficients are all 0 and every block ends with EOB (1010). The last byte
// before EOI is completed with 1 bits (38 bits of data for "Best").
TEST(CodecStream, ConstantWhiteBlockAndTheLastByte) {
    // Packs codes into one 64-bit number, so a case may have at most 64 bits. It stuffs no zero
    // after 0xFF, which works here because neither expected stream has such a byte; they begin EF
    // E8 and FD FC.
    auto bits = [](std::initializer_list<std::pair<uint32_t, int>> parts) {
        Bytes out;
        uint64_t acc = 0;
        int n = 0;
        for (auto [v, len] : parts) {
            acc = (acc << len) | v;
            n += len;
        }
        // The outer remainder keeps the fill at 0 when the bits already end on a byte, as the 32
        // bits of the first case do.
        int fill = (8 - n % 8) % 8;
        acc = (acc << fill) | ((1u << fill) - 1);
        n += fill;
        for (int i = n - 8; i >= 0; i -= 8) out.push_back(uint8_t(acc >> i));
        return out;
    };
    // After the first block the DC value no longer changes, so the other three each need just a
    // zero difference and an end code.
    constexpr std::pair<uint32_t, int> eob{0b1010, 4}, zeroDiff{0b00, 2};
    struct Case {
        int quality;
        Bytes data;
    } cases[] = {
        {kQualityAdequate, bits({{0b1110, 4}, {63, 6}, eob, zeroDiff, eob, zeroDiff, eob, zeroDiff, eob})},
        {kQualityBest, bits({{0b1111110, 7}, {508, 9}, eob, zeroDiff, eob, zeroDiff, eob, zeroDiff, eob})},
    };
    Bytes white(256, 255);
    for (const Case& c : cases) {
        Bytes s = encode(white, 16, 16, false, c.quality);
        size_t sos = segments(s).back().at;
        // The grey SOS segment takes the marker and 8 bytes; the two bytes cut from the end are
        // EOI.
        Bytes data(s.begin() + sos + 2 + 8, s.end() - 2);
        EXPECT_EQ(data, c.data) << c.quality;
    }
}

// ---------------------------------------------------------------------------
// Bit-exactness against the literal model, and golden hashes of the streams

struct Picture {
    const char* name;
    int w, h;
    bool colour;
    bool photo;
};

// The tests below pick pictures by index, so new ones belong at the end. None of these widths and
// heights is a multiple of 16, so padding at the right and bottom edges is always exercised.
const Picture kPictures[] = {
    {"synthetic_184x136_colour", 184, 136, true, false},
    {"synthetic_100x60_colour", 100, 60, true, false},
    {"synthetic_37x23_grey", 37, 23, false, false},
    {"photo_184x136_colour", 184, 136, true, true},
    {"photo_184x136_grey", 184, 136, false, true},
};

Bytes pixelsOf(const Picture& p) { return p.photo ? natural(p.w, p.h, p.colour) : synthetic(p.w, p.h, p.colour); }

TEST(CodecExact, EncoderAndDecoderMatchTheLiteralModel) {
    for (const Picture& p : kPictures) {
        Bytes px = pixelsOf(p);
        // The negative codes cover coarse quantizers: with -300, an entry of 99 becomes 29700,
        // which still fits the 16-bit table word.
        for (int q : {kQualityBest, kQualityGood, kQualityAdequate, -3, -300}) {
            Bytes fast = encode(px, p.w, p.h, p.colour, q);
            Bytes ref = reference::encode(tableBlock(), px.data(), p.w, p.h, p.colour, q);
            // Fatal, since decoding a stream that is already wrong would just add noise.
            ASSERT_EQ(fast, ref) << p.name << " q " << q;
            DecodedImage img;
            ASSERT_EQ(decodeImage(fast, img), 0);
            int w = 0, h = 0;
            bool colour = false;
            // Both decoders get the same stream, so a pixel difference can come just from
            // decoding.
            Bytes refPx = reference::decode(tableBlock(), fast, w, h, colour);
            EXPECT_EQ(img.width, uint32_t(w));
            EXPECT_EQ(img.height, uint32_t(h));
            EXPECT_EQ(img.colour, colour);
            ASSERT_EQ(img.pixels, refPx) << p.name << " q " << q;
        }
    }
}

// Catches a change that alters the codec and the literal model in the same way, which the
// comparison above can't see. Picture 3 goes through convert, so its hash also depends on how that
// program scales.
TEST(CodecExact, GoldenStreamHashes) {
    struct Case {
        int picture, quality;
        uint64_t hash;
    } cases[] = {
        {0, 6, 13578768259087983049ull}, {0, 4, 5777160544742700138ull}, {0, 1, 16132943945427738728ull},
        {2, 6, 7096187622902668248ull},  {2, 1, 10914818657679205696ull}, {3, 4, 12055402397442924725ull},
    };
    for (const Case& c : cases) {
        const Picture& p = kPictures[c.picture];
        Bytes s = encode(pixelsOf(p), p.w, p.h, p.colour, c.quality);
        EXPECT_EQ(fnv1a(s), c.hash) << p.name << " q " << c.quality << " size " << s.size();
    }
}

// Without AVX2 (SSSE3 colour transforms and zigzag masks), and without AVX2
// and SSSE3 (SSE2 transforms and quantization, scalar colour transforms),
// the streams and pixels are the same.
TEST(CodecExact, BaselinePathsGiveTheSameResults) {
    using Limit = void (*)(bool);
    const std::pair<const char*, Limit> limits[] = {{"no AVX2", detail::useNoAvx2},
                                                    {"baseline", detail::useBaselineOnly}};
    // A colour picture, a grey one of odd size and a photograph, so both the colour and the grey
    // path run under each limit.
    for (int i : {0, 2, 3}) {
        const Picture& p = kPictures[i];
        Bytes px = pixelsOf(p);
        Bytes fast = encode(px, p.w, p.h, p.colour, kQualityBest);
        DecodedImage a;
        ASSERT_EQ(decodeImage(fast, a), 0);
        for (auto [name, limit] : limits) {
            DecodedImage b;
            limit(true);
            Bytes base = encode(px, p.w, p.h, p.colour, kQualityBest);
            int r = decodeImage(base, b);
            // Lifted before the checks, because a fatal failure would otherwise leave the limit on
            // for later tests.
            limit(false);
            ASSERT_EQ(r, 0) << name;
            EXPECT_EQ(base, fast) << p.name << " " << name;
            EXPECT_EQ(b.pixels, a.pixels) << p.name << " " << name;
        }
    }
}

// The two-block AVX2 transforms give what the one-block ones give, on
// random samples and on coefficients over the whole -1024..1023 range.
TEST(CodecExact, PairedTransformsMatchSingleOnes) {
    if (!detail::haveAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
    detail::TransformKernel fk, ik;
    int16_t m[8][8], n[8][8];
    for (int u = 0; u < 8; ++u)
        for (int x = 0; x < 8; ++x) {
            // The forward matrix is indexed by frequency and then sample, the inverse one the
            // other way round. The factors follow the table block: for frequency 1, sample 0, the
            // forward value is cut to 32138 and the inverse one rounds to 32137.
            m[u][x] = int16_t(u == 0 ? 23170 : int(32768.0 * std::cos((2 * x + 1) * u * M_PI / 16)));
            n[x][u] = int16_t(u == 0 ? 23170 : std::lround(32767.0 * std::cos((2 * x + 1) * u * M_PI / 16)));
        }
    detail::makeKernel(m, fk);
    detail::makeKernel(n, ik);
    uint32_t r = 12345;
    // Uses the upper 16 bits, which are never negative, so the remainders below give exactly -128
    // to 127 and -1024 to 1023.
    auto next = [&] { return r = r * 1103515245u + 12345u, int(r >> 16); };
    for (int round = 0; round < 200; ++round) {
        alignas(16) int16_t a[64], b[64], fa[64], fb[64], ga[64], gb[64];
        for (int i = 0; i < 64; ++i) {
            a[i] = int16_t(next() % 256 - 128);
            // Odd rounds use the wide range for one block and the narrow one for the other, which
            // would show values leaking between the two halves of a pair.
            b[i] = int16_t(round % 2 ? next() % 2048 - 1024 : next() % 256 - 128);
        }
        detail::forwardTransform(a, fk, fa);
        detail::forwardTransform(b, fk, fb);
        detail::forwardTransform2(a, b, fk, ga, gb);
        ASSERT_TRUE(std::equal(fa, fa + 64, ga) && std::equal(fb, fb + 64, gb)) << round;
        uint8_t pa[64], pb[64], qa[64], qb[64];
        detail::inverseTransform(a, ik, pa, 8);
        detail::inverseTransform(b, ik, pb, 8);
        detail::inverseTransform2(a, b, ik, qa, qb, 8);
        ASSERT_TRUE(std::equal(pa, pa + 64, qa) && std::equal(pb, pb + 64, qb)) << round;
    }
}

// The short inverse transform of DC-only blocks gives the full one's pixels
// for every DC value the decoder can produce.
TEST(CodecExact, DcOnlyInverseMatchesTheFullOne) {
    detail::TransformKernel ik;
    int16_t n[8][8];
    for (int u = 0; u < 8; ++u)
        for (int x = 0; x < 8; ++x) n[x][u] = int16_t(u == 0 ? 23170 - 37 * x : std::lround(32767.0 * std::cos((2 * x + 1) * u * M_PI / 16)));
    detail::makeKernel(n, ik);
    // Covers the whole range that coefficients are clamped to, so no DC value is left to sampling.
    for (int dc = -1024; dc <= 1023; ++dc) {
        alignas(16) int16_t block[64] = {};
        block[0] = int16_t(dc);
        uint8_t full[64], quick[64];
        detail::inverseTransform(block, ik, full, 8);
        detail::inverseTransformDc(dc, ik, quick, 8);
        ASSERT_TRUE(std::equal(full, full + 64, quick)) << dc;
    }
}

// ---------------------------------------------------------------------------
// Round trips

TEST(CodecRoundTrip, QualityGivesThePsnrItShould) {
    // The floors are lower limits, not exact figures. Picture 4 is the grey photograph; it loses
    // nothing to colour subsampling, so its floors are much higher.
    struct Case {
        int picture, quality;
        double minPsnr;
    } cases[] = {
        {0, 6, 32.0}, {0, 4, 31.0}, {0, 1, 28.0}, {3, 6, 35.5}, {3, 4, 35.0}, {3, 1, 31.5}, {4, 6, 49.0}, {4, 1, 41.5},
    };
    for (const Case& c : cases) {
        const Picture& p = kPictures[c.picture];
        Bytes px = pixelsOf(p);
        DecodedImage img;
        ASSERT_EQ(decodeImage(encode(px, p.w, p.h, p.colour, c.quality), img), 0);
        ASSERT_EQ(img.pixels.size(), px.size());
        double db = psnr(px, img.pixels);
        std::printf("%s quality %d: PSNR %.2f dB\n", p.name, c.quality, db);
        EXPECT_GE(db, c.minPsnr) << p.name << " q " << c.quality;
    }
}

TEST(CodecRoundTrip, StreamFedInPiecesDecodesTheSame) {
    Bytes px = synthetic(100, 60, true);
    Bytes s = encode(px, 100, 60, true, kQualityGood);
    DecodedImage whole;
    ASSERT_EQ(decodeImage(s, whole), 0);
    // One byte at a time splits every marker and every 0xFF 00 pair between two reads; 777 puts
    // the breaks at uneven places.
    for (size_t piece : {size_t{1}, size_t{777}, s.size()}) {
        DecodedImage img;
        ASSERT_EQ(decodeImage(reader(s, piece), img), 0) << piece;
        EXPECT_EQ(img.pixels, whole.pixels) << piece;
    }
}

TEST(CodecRoundTrip, WriteCallbackReceivesTheStreamInOrder) {
    // A small output buffer makes the encoder write in several pieces.
    Bytes px = synthetic(184, 136, true);
    // Asking for 0 sets the least buffer size, which the encoder started below then uses.
    JPEG_ENCODE_GET_MEM_NEEDED(0);
    Bytes pieces;
    int calls = 0;
    ASSERT_EQ(encodeImage(px.data(), 184, 136, true, kQualityBest, [&](const uint8_t* d, size_t n) {
        ++calls;
        pieces.insert(pieces.end(), d, d + n);
        return 0L;
    }), 0);
    // Put back before the comparison, so the second stream is made with the large buffer and shows
    // that the buffer size doesn't affect the bytes.
    JPEG_ENCODE_GET_MEM_NEEDED(50000);
    EXPECT_GT(calls, 1);
    EXPECT_EQ(pieces, encode(px, 184, 136, true, kQualityBest));
}

// ---------------------------------------------------------------------------
// Decoder refusals

class CodecDecodeErrors : public ::testing::Test {
protected:
    // Reads just the headers and returns the code from there; full() also decodes the picture
    // data.
    static int start(const Bytes& s, JpegImageBlock* info = nullptr) {
        JPEG_Decode_Rec* d = JPEG_DECODE_INITIATE();
        EXPECT_NE(d, nullptr);
        JpegImageBlock local;
        int r = JPEG_DECODE_START(d, info ? info : &local, reader(s));
        JPEG_DECODE_TERMINATE(d);
        return r;
    }
    static int full(const Bytes& s) {
        DecodedImage img;
        return decodeImage(s, img);
    }
    // Both streams are made anew for each test, so a test may cut or patch them freely.
    Bytes colour = encode(synthetic(32, 32, true), 32, 32, true, kQualityGood);
    Bytes grey = encode(synthetic(32, 32, false), 32, 32, false, kQualityGood);
    size_t at(uint8_t marker, const Bytes& s) const {
        for (const Segment& g : segments(s))
            if (g.marker == marker) return g.at;
        return 0;
    }
    // Overwrites bytes in place and never inserts, so the offsets found in the good stream still
    // hold in the patched one.
    Bytes patched(size_t where, std::initializer_list<uint8_t> bytes, const Bytes* base = nullptr) const {
        Bytes b = base ? *base : colour;
        std::copy(bytes.begin(), bytes.end(), b.begin() + where);
        return b;
    }
};

TEST_F(CodecDecodeErrors, HeaderFaultsGiveTheirCodes) {
    // Offsets count from the marker. In SOF0 the precision is at 4, the component count at 9 and
    // the first sampling byte at 11; in SOS the count is at 4, the first identifier at 5 and its
    // selectors at 6. A DQT length of 100 leaves no room for a table of 129 bytes. The grey stream
    // has no chrominance tables, so selector 0x11 points at empty slots.
    const size_t sof = at(0xC0, colour), dqt = at(0xDB, colour), dht = at(0xC4, colour), sos = at(0xDA, colour);
    struct Case {
        const char* name;
        Bytes stream;
        int code;
    } cases[] = {
        {"jfif_app0", {0xFF, 0xD8, 0xFF, 0xE0, 0x10, 0x00}, kNotThisStream},
        {"no_soi", patched(1, {0xD9}), kNotThisStream},
        {"ff00_marker", patched(2, {0xFF, 0x00}), kMarkerIsFF00},
        {"not_ff", patched(2, {0x12}), kMarkerNotFF},
        {"precision_12", patched(sof + 4, {12}), kBadPrecision},
        {"four_components", patched(sof + 9, {4}), kTooManyComponents},
        {"sampling_3x1", patched(sof + 11, {0x31}), kBadSampling},
        {"dqt_without_table", patched(dqt + 2, {100, 0}), kBadQuantTable},
        {"dht_class_0x20", patched(dht + 4, {0x20}), kBadHuffmanSlot},
        {"sos_count", patched(sos + 4, {2}), kComponentMismatch},
        {"sos_identifier_3", patched(sos + 5, {3}), kComponentMismatch},
        {"sos_dc_selector_4", patched(sos + 6, {0x40}), kBadTableSelector},
        {"sos_ac_selector_2", patched(sos + 6, {0x02}), kBadTableSelector},
        {"sos_uses_empty_slot", patched(at(0xDA, grey) + 6, {0x11}, &grey), kMissingTable},
        {"other_marker", patched(dqt, {0xFF, 0xC2}), kNotThisStream},
        {"empty", {}, kNotThisStream},
    };
    for (const Case& c : cases) EXPECT_EQ(start(c.stream), c.code) << c.name;
}

TEST_F(CodecDecodeErrors, InformationBlockIsFilledAlsoOnFailure) {
    JpegImageBlock info;
    EXPECT_EQ(start(patched(at(0xDA, colour) + 4, {2}), &info), kComponentMismatch);
    EXPECT_EQ(info.width, 32u);
    EXPECT_EQ(info.colour, 1u);
    // A width of 32 gives two MCUs, each with 256 pixels of three bytes. The sizes come from SOF0,
    // which was read before the SOS fault.
    EXPECT_EQ(info.blockRowBytes, 2u * 3 * 256);
    EXPECT_EQ(info.quality, 0);
}

TEST_F(CodecDecodeErrors, EntropyDataFaults) {
    // The colour SOS segment takes 14 bytes, so this keeps 16 bytes of picture data.
    Bytes truncated(colour.begin(), colour.begin() + static_cast<long>(at(0xDA, colour) + 30));
    Bytes earlyEoi = truncated;
    earlyEoi.insert(earlyEoi.end(), {0xFF, 0xD9});
    Bytes otherMarker = truncated;
    otherMarker.insert(otherMarker.end(), {0xFF, 0xC4, 0, 0, 0, 0});
    Bytes ones = truncated;
    ones.insert(ones.end(), 60, 0xFF);  // FF FF ...: an FF data byte never followed by 00
    Bytes zeros(colour.begin(), colour.begin() + static_cast<long>(at(0xDA, colour) + 14));
    zeros.insert(zeros.end(), 200, 0x00);  // DC code 00, AC 00 (0/1) forever: runs past the block
    struct Case {
        const char* name;
        Bytes stream;
        int code;
    } cases[] = {
        {"truncated", truncated, kEoiTooEarly},
        {"eoi_early", earlyEoi, kEoiTooEarly},
        {"other_marker", otherMarker, kFFNotStuffed},
        {"ff_not_stuffed", ones, kFFNotStuffed},
    };
    for (const Case& c : cases) EXPECT_EQ(full(c.stream), c.code) << c.name;
    // Checks just that decoding fails; which code comes back is left open.
    EXPECT_NE(full(zeros), 0);
}

TEST_F(CodecDecodeErrors, ErrorIsStickyAndRowsPastTheEndAreRefused) {
    Bytes s = colour;
    // Keeps the headers and drops all picture data, so the start succeeds and the first row call
    // meets EOI.
    s.resize(at(0xDA, colour) + 14);
    s.insert(s.end(), {0xFF, 0xD9});
    JPEG_Decode_Rec* d = JPEG_DECODE_INITIATE();
    ASSERT_NE(d, nullptr);
    JpegImageBlock info;
    ASSERT_EQ(JPEG_DECODE_START(d, &info, reader(s)), 0);
    Bytes rows(info.blockRowBytes);
    EXPECT_EQ(JPEG_DECODE(d, rows.data()), kEoiTooEarly);
    // The second call has to repeat the first error and not try to go on.
    EXPECT_EQ(JPEG_DECODE(d, rows.data()), kEoiTooEarly);
    JPEG_DECODE_TERMINATE(d);

    d = JPEG_DECODE_INITIATE();
    ASSERT_EQ(JPEG_DECODE_START(d, &info, reader(grey)), 0);
    // The grey row buffer is smaller, 2 x 256 bytes, so it is sized again from the new information
    // block.
    rows.assign(info.blockRowBytes, 0);
    EXPECT_EQ(JPEG_DECODE(d, rows.data()), 0);
    EXPECT_EQ(JPEG_DECODE(d, rows.data()), 0);
    // A height of 32 gives two MCU rows, so the third call asks for one too many.
    EXPECT_EQ(JPEG_DECODE(d, rows.data()), kEoiTooEarly);
    JPEG_DECODE_TERMINATE(d);
}

TEST_F(CodecDecodeErrors, ReadErrorIsKept) {
    JPEG_Decode_Rec* d = JPEG_DECODE_INITIATE();
    ASSERT_NE(d, nullptr);
    JpegImageBlock info;
    // No byte arrives, so the start reports an unknown stream; the callback's own negative code
    // has to be fetched separately.
    EXPECT_EQ(JPEG_DECODE_START(d, &info, [](uint8_t*, size_t) { return -39L; }), kNotThisStream);
    EXPECT_EQ(JPEG_DECODE_LAST_READ_ERROR(d), -39);
    JPEG_DECODE_TERMINATE(d);
}

TEST(CodecForeignFiles, JfifFromCjpegIsRefused) {
    fs::path dir = fs::temp_directory_path();
    const std::string tag = std::to_string(::getpid());
    fs::path ppm = dir / ("orv_codec_cjpeg_" + tag + ".ppm"), jpg = dir / ("orv_codec_cjpeg_" + tag + ".jpg");
    Bytes px = synthetic(64, 48, true);
    std::string header = "P6\n64 48\n255\n";
    Bytes file(header.begin(), header.end());
    file.insert(file.end(), px.begin(), px.end());
    writeFile(ppm, file);
    // The integer transform is asked for by name, so the result doesn't depend on cjpeg's default.
    std::string cmd = "cjpeg -dct int -outfile " + jpg.string() + " " + ppm.string();
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    Bytes jfif = readFile(jpg);
    // Removed before the next fatal check, so a failure there leaves no files behind.
    fs::remove(ppm);
    fs::remove(jpg);
    ASSERT_GT(jfif.size(), 100u);
    DecodedImage img;
    EXPECT_EQ(decodeImage(jfif, img), kNotThisStream);
    // Without its APP0 segment the standard layouts are misread, never
    // trusted: the decoder returns an error or garbage, and does not crash.
    size_t app0 = 4 + (jfif[4] << 8 | jfif[5]);
    Bytes bare = jfif;
    // Keeps SOI and drops APP0, whose length is high byte first and counts itself but not its
    // marker. What remains still has lengths in that order: 00 43, meaning 67, reads as 17152 with
    // the low byte first.
    bare.erase(bare.begin() + 2, bare.begin() + static_cast<long>(app0));
    EXPECT_NE(decodeImage(bare, img), 0);
}

// ---------------------------------------------------------------------------
// Encoder use

TEST(CodecEncoder, SizesAndOrderOfCalls) {
    JPEG_Encode_Rec* e = JPEG_ENCODE_INITIATE();
    ASSERT_NE(e, nullptr);
    JpegImageBlock p;
    p.colour = 1;
    p.width = 184;
    p.height = 136;
    p.quality = kQualityGood;
    // Handing over rows before the start call is refused.
    EXPECT_EQ(JPEG_ENCODE(e, nullptr, 0), kEncodeMisuse);
    Bytes s;
    ASSERT_EQ(JPEG_ENCODE_START(e, &p, [&](const uint8_t* d, size_t n) {
        s.insert(s.end(), d, d + n);
        return 0L;
    }), 0);
    // 184 pixels of three bytes make 552. Rounding up to MCUs gives (184 + 15) / 16 = 12 across
    // and (136 + 15) / 16 = 9 down, so the last strip has 136 - 128 = 8 rows.
    EXPECT_EQ(p.rowBytes, 552u);
    EXPECT_EQ(p.mcusPerRow, 12u);
    EXPECT_EQ(p.mcuRows, 9u);
    EXPECT_EQ(p.paddedWidth, 192u);
    EXPECT_EQ(p.paddedHeight, 144u);
    EXPECT_EQ(p.blockRowBytes, 12u * 3 * 256);
    EXPECT_EQ(p.stripBytes, 552u * 16);
    EXPECT_EQ(p.lastStripBytes, 552u * 8);
    Bytes rows(p.blockRowBytes, 127);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(JPEG_ENCODE(e, rows.data()), 0);
    // The height allows exactly nine MCU rows; a tenth is refused.
    EXPECT_EQ(JPEG_ENCODE(e, rows.data()), kEncodeMisuse);
    JPEG_ENCODE_STOP(e);
    JPEG_ENCODE_TERMINATE(e);
    EXPECT_EQ(s[s.size() - 1], 0xD9);
    JPEG_ENCODE_TERMINATE(nullptr);

    // A zero side gives the same code as one that is too large, and 70000 doesn't fit the 16-bit
    // size field. The start is refused for its size, so no write callback is needed.
    for (auto [w, h] : {std::pair{0u, 10u}, {10u, 0u}, {70000u, 10u}}) {
        e = JPEG_ENCODE_INITIATE();
        JpegImageBlock q;
        q.width = w;
        q.height = h;
        EXPECT_EQ(JPEG_ENCODE_START(e, &q, nullptr), kEncodeTooLarge) << w << "x" << h;
        JPEG_ENCODE_TERMINATE(e);
    }
}

}  // namespace
}  // namespace orv::codec
