// Build-time generator of the codec table block.
//
//   make_codec_tables BLOCK_FILE ENCODER_PART_FILE   writes the whole block
//                                                    (marker included) and the
//                                                    encoder part alone
//   make_codec_tables --append BLOCK_FILE PROGRAM    appends the block to a
//                                                    freshly linked program
//
// Every value comes from ITU T.81 Annex K (quantization and Huffman tables,
// Figure A.6 zigzag) or from the fixed-point constants of the transforms.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codec/table_layout.h"

namespace {

using namespace orv::codec::layout;

// T.81 Table K.1 and K.2, natural (row-major) order.
constexpr uint8_t kLumaQuant[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr uint8_t kChromaQuant[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
    24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// Figure A.6: natural index of the k-th coefficient in zigzag order.
constexpr uint8_t kZigzag[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Tables K.3 to K.6 as code counts per length 1..16 and symbols (Annex C
// derives the codes).
struct HuffSpec {
    // Entry i is the number of codes of length i + 1. The counts must add up to symbols.size(),
    // because putHuffman walks the symbols by these counts alone.
    uint8_t counts[16];
    // Ordered by rising code length; the position decides the code, so reordering changes the
    // codes.
    std::vector<uint8_t> symbols;
};

// One 2-bit code and five 3-bit codes come first: symbol 0 gets 00, symbols 1 to 5 get 010 to 110,
// symbol 6 gets 1110.
const HuffSpec kDcLuma{{0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
const HuffSpec kDcChroma{{0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
// High nibble: number of zeros before the coefficient; low nibble: its size in bits. 0x00 ends a
// block and 0xf0 stands for sixteen zeros. The counts add up to 162 symbols, 125 of them with
// 16-bit codes.
const HuffSpec kAcLuma{
    {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d},
    {0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71,
     0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72,
     0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37,
     0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
     0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
     0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3,
     0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
     0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
     0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa}};
const HuffSpec kAcChroma{
    {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77},
    {0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22,
     0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1,
     0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36,
     0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
     0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
     0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a,
     0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba,
     0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda,
     0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa}};

// Little-endian, the order getU16 reads back; bits above the low 16 are dropped.
void putU16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
// Goes through unsigned so that the bytes of a negative value are its two's complement, as getI32
// expects.
void putI32(std::vector<uint8_t>& b, size_t at, int32_t v) {
    auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(u >> (8 * i));
}

// Writes lengths then MSB-aligned codes; `slot` maps a symbol to its index.
template <typename Slot>
void putHuffman(std::vector<uint8_t>& b, size_t at, size_t entries, const HuffSpec& table, Slot slot) {
    // T.81 C.2: canonical code assignment.
    uint32_t code = 0;
    // Runs on across the lengths, since the symbols form one list for all of them.
    size_t k = 0;
    for (int len = 1; len <= 16; ++len) {
        for (int i = 0; i < table.counts[len - 1]; ++i, ++k) {
            // Slots that no symbol maps to keep the zero length of the fresh buffer, which
            // unpackHuffman takes as no code.
            size_t s = slot(table.symbols[k]);
            b[at + s] = static_cast<uint8_t>(len);
            // Left-aligned in 16 bits: the 3-bit code 010 is stored as 0x4000, and unpackHuffman
            // shifts it back by 13.
            putU16(b, at + entries + 2 * s, code << (16 - len));
            ++code;
        }
        // The next length continues from the doubled code. For kDcLuma the code after 00 is 1,
        // which becomes 010 at length 3.
        code <<= 1;
    }
}

// Returns the number of the forward table whose multiplier belongs to frequency u and sample x.
// The cast cuts toward zero, so opposite angles give opposite values: u = 1 yields 32138 (table 1)
// at x = 0 and -32138 (table 8) at x = 7.
int fdctTableFor(int u, int x) {
    int32_t m = u == 0 ? 23170 : static_cast<int32_t>(32768.0 * std::cos((2 * x + 1) * u * M_PI / 16.0));
    for (int k = 0; k < static_cast<int>(kFdctTableCount); ++k)
        if (kFdctMultipliers[k] == m) return k;
    // Both parts are built before main writes a file, so stopping here leaves no output behind.
    std::fprintf(stderr, "no forward table for multiplier %d\n", m);
    std::exit(1);
}

// Finds the inverse table for sample x and frequency u. The magnitudes are listed, not computed,
// because they differ by one from the forward set in places (32137 against 32138, 27246 against
// 27245) and must match kIdctMultipliers exactly.
int idctTableFor(int x, int u) {
    static constexpr int32_t kMagnitude[8] = {0, 32137, 30274, 27246, 23170, 18205, 12539, 6392};
    int32_t n = 23170;
    if (u != 0) {
        // With u from 1 to 7 and an odd factor, a is never 0, 8 or 16, so the zero entry of
        // kMagnitude is not reached.
        int a = ((2 * x + 1) * u) % 32;  // angle in sixteenths of pi, reduced to 0..16
        if (a > 16) a = 32 - a;
        // Past a quarter turn the cosine is the negated mirror value. x = 1, u = 7 gives 21,
        // folded to 11, hence -kMagnitude[5] = -18205, table 11.
        n = a < 8 ? kMagnitude[a] : -kMagnitude[16 - a];
    }
    for (int k = 0; k < static_cast<int>(kIdctTableCount); ++k)
        if (kIdctMultipliers[k] == n) return k;
    std::fprintf(stderr, "no inverse table for multiplier %d\n", n);
    std::exit(1);
}

std::vector<uint8_t> encoderPart() {
    std::vector<uint8_t> b(kEncoderPartBytes, 0);
    // The quantizers are stored in zigzag order while the arrays above are row-major: position 2
    // takes natural index 8, which is 12 for luminance.
    for (int k = 0; k < 64; ++k) {
        putU16(b, kEncLumaQuant + 2 * k, kLumaQuant[kZigzag[k]]);
        putU16(b, kEncChromaQuant + 2 * k, kChromaQuant[kZigzag[k]]);
        b[kEncZigzag + k] = kZigzag[k];
    }
    for (int u = 0; u < 8; ++u)
        for (int x = 0; x < 8; ++x) {
            // One table number goes into both position tables, each with its own base. Table 1
            // becomes 4384 for rows and 3436 for columns; unpackEncoderPart rejects a block where
            // the two disagree.
            int k = fdctTableFor(u, x);
            putU16(b, kEncRowPositions + 2 * (8 * u + x), kRowPositionBase + kPositionStride * k);
            putU16(b, kEncColPositions + 2 * (8 * u + x), kColPositionBase + kPositionStride * k);
        }
    // Entry j holds (j - 365) times the multiplier, so entry 366 is the multiplier itself.
    // linearTable recovers it from there and checks the other entries against it.
    for (size_t k = 0; k < kFdctTableCount; ++k)
        for (size_t j = 0; j < kFdctTableEntries; ++j)
            putI32(b, kEncFdctTables + 4 * (k * kFdctTableEntries + j),
                   (static_cast<int32_t>(j) - kFdctTableBias) * kFdctMultipliers[k]);
    // The added constant sets which way a half goes: i = 5 gives 19 / 10 = 1 for red, i = 50 gives
    // 600 / 100 = 6 for blue. At 255 the weights are 76, 150 and 28, so their sum is 254 and stays
    // within a byte.
    for (int i = 0; i < 256; ++i) {
        b[kEncRedWeight + i] = static_cast<uint8_t>((3 * i + 4) / 10);      // 0.30 i, halves down
        b[kEncGreenWeight + i] = static_cast<uint8_t>((59 * i + 49) / 100); // 0.59 i, halves down
        b[kEncBlueWeight + i] = static_cast<uint8_t>((11 * i + 50) / 100);  // 0.11 i, halves up
    }
    auto dcSlot = [](uint8_t s) { return size_t{s}; };
    // Eleven slots per run, for sizes 0 to 10: 0x21 goes to 23, 0xf0 to 165 and 0xfa to 175, the
    // last of the 176.
    auto acSlot = [](uint8_t s) { return size_t{11u * (s >> 4) + (s & 15u)}; };
    putHuffman(b, kEncDcLuma, kDcSymbols, kDcLuma, dcSlot);
    putHuffman(b, kEncDcChroma, kDcSymbols, kDcChroma, dcSlot);
    putHuffman(b, kEncAcLuma, kAcSymbols, kAcLuma, acSlot);
    putHuffman(b, kEncAcChroma, kAcSymbols, kAcChroma, acSlot);
    return b;
}

// Builds the decoder part and, directly behind it, the inverse tables; loadDecoderTables reads
// both in one go and relies on their being adjacent.
std::vector<uint8_t> decoderPart() {
    std::vector<uint8_t> b(kDecoderPartBytes + kIdctTablesBytes, 0);
    // Each ratio over 59 is doubled to one over 118, so that adding 59 adds exactly one half
    // before the division. Table C reaches 432 at i = 255, which is why the entries are 16 bits
    // wide.
    for (int i = 0; i < 256; ++i) {
        // No exact halves occur for i < 256, so rounding to nearest is plain.
        putU16(b, kDecTableA + 2 * i, (60 * i + 59) / 118);
        putU16(b, kDecTableB + 2 * i, (22 * i + 59) / 118);
        putU16(b, kDecTableC + 2 * i, (200 * i + 59) / 118);
    }
    // Rows of the map are samples and columns are frequencies, the reverse of the u-major forward
    // position tables.
    for (int x = 0; x < 8; ++x)
        for (int u = 0; u < 8; ++u) b[kDecIdctMap + 8 * x + u] = static_cast<uint8_t>(idctTableFor(x, u));
    for (size_t k = 0; k < kIdctTableCount; ++k)
        for (size_t j = 0; j < kIdctTableEntries; ++j)
            putI32(b, kDecoderPartBytes + 4 * (k * kIdctTableEntries + j),
                   (static_cast<int32_t>(j) - kIdctTableBias) * kIdctMultipliers[k]);
    return b;
}

// The mode decides between replacing the file and adding to its end. A failed open leaves the
// stream in a failed state, so the result covers that as well.
bool writeFile(const char* path, const std::vector<uint8_t>& data, std::ios::openmode mode) {
    std::ofstream out(path, std::ios::binary | mode);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--append") == 0) {
        std::ifstream in(argv[2], std::ios::binary);
        std::vector<uint8_t> block((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The size is tested first, so a missing or wrongly sized block file leaves the program
        // unmodified. The block has to be the last thing in the program, as readers count back
        // from its end.
        if (block.size() != kBlockBytes || !writeFile(argv[3], block, std::ios::app)) {
            std::fprintf(stderr, "cannot append the table block to %s\n", argv[3]);
            return 1;
        }
        return 0;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s BLOCK_FILE ENCODER_PART_FILE | --append BLOCK_FILE PROGRAM\n", argv[0]);
        return 2;
    }
    std::vector<uint8_t> enc = encoderPart();
    std::vector<uint8_t> dec = decoderPart();
    // Takes kMarkerBytes characters, without the terminating zero of the string.
    std::vector<uint8_t> block(kMarker, kMarker + kMarkerBytes);
    block.insert(block.end(), enc.begin(), enc.end());
    block.insert(block.end(), dec.begin(), dec.end());
    // The second file is the encoder part without marker, the form loadEncoderTables reads from
    // offset 0 of its fallback file.
    if (!writeFile(argv[1], block, std::ios::trunc) || !writeFile(argv[2], enc, std::ios::trunc)) {
        std::fprintf(stderr, "cannot write the table files\n");
        return 1;
    }
    return 0;
}
