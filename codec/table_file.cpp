/*
 * Reads the codec's tables from the block at the end of the program file and turns them into the
 * structures the transforms and entropy coding use. Each loader opens the file, looks for the
 * marker, reads its part in one piece and unpacks it, failing on bad Huffman lengths, indices or
 * lookup tables. The large multiplication tables are not kept: linearTable proves that each is a
 * plain multiple and only the multiplier goes into a small matrix. The encoder's file stays open
 * after loading so that rereadQuantTables can read from it again, while the decoder's is closed on
 * return.
 */
#include "codec/table_file.h"

#include <cstring>
#include <vector>

namespace orv::codec {

// On Linux this link names the running executable, whatever the working directory.
std::filesystem::path ownProgramFile() { return "/proc/self/exe"; }

// The fallback name is relative, so it is looked up in the current working directory.
TableSource defaultTableSource() { return TableSource{ownProgramFile(), "jpeg_enc.bin"}; }

namespace detail {
namespace {

using namespace layout;

FilePtr openRead(const std::filesystem::path& path) { return FilePtr(std::fopen(path.c_str(), "rb")); }

// Returns -1 on failure and leaves the position at the end; readAt does its own seek.
long fileSize(std::FILE* f) {
    if (std::fseek(f, 0, SEEK_END) != 0) return -1;
    return std::ftell(f);
}

bool readAt(std::FILE* f, long at, uint8_t* dst, size_t n) {
    return std::fseek(f, at, SEEK_SET) == 0 && std::fread(dst, 1, n, f) == n;
}

// The size test comes first so that the offset cannot turn negative. The constant is cast to long
// because an unsigned comparison would take a size of -1 for a huge one.
bool markerAt(std::FILE* f, long size) {
    uint8_t m[kMarkerBytes];
    return size >= static_cast<long>(kMarkerFromEnd) &&
           readAt(f, size - static_cast<long>(kMarkerFromEnd), m, kMarkerBytes) &&
           std::memcmp(m, kMarker, kMarkerBytes) == 0;
}

// A lookup table must hold (j - bias) x m for one multiplier m that fits the
// 16-bit products the transforms use; returns false otherwise.
bool linearTable(const uint8_t* p, size_t entries, int bias, int32_t& m) {
    // At j = bias + 1 the factor is 1, so this entry is the multiplier.
    m = getI32(p + 4 * (bias + 1));
    // Must precede the loop: with m in range the products, at most 1024 x 32767 in magnitude, fit
    // 32 bits.
    if (m < -32767 || m > 32767) return false;
    for (size_t j = 0; j < entries; ++j)
        if (getI32(p + 4 * j) != (static_cast<int32_t>(j) - bias) * m) return false;
    return true;
}

// Shifts the left-aligned codes down: length 3 with 0x4000 becomes 2, binary 010. A DC table fills
// only the first 12 slots of h.
bool unpackHuffman(const uint8_t* p, size_t entries, HuffCodes& h) {
    for (size_t s = 0; s < entries; ++s) {
        uint8_t len = p[s];
        if (len > 16) return false;
        h.length[s] = len;
        h.code[s] = len == 0 ? 0 : static_cast<uint16_t>(getU16(p + entries + 2 * s) >> (16 - len));
    }
    return true;
}

bool unpackEncoderPart(const uint8_t* p, EncoderTables& t) {
    for (int k = 0; k < 64; ++k) {
        t.quant[0][k] = getU16(p + kEncLumaQuant + 2 * k);
        t.quant[1][k] = getU16(p + kEncChromaQuant + 2 * k);
    }
    bool seen[64] = {};
    for (int k = 0; k < 64; ++k) {
        uint8_t n = p[kEncZigzag + k];
        // Sixty-four distinct values below 64 form a permutation. The range test must stay first,
        // as it guards the index into seen.
        if (n >= 64 || seen[n]) return false;
        seen[n] = true;
        t.zigzag[k] = n;
    }
    int32_t mult[kFdctTableCount];
    for (size_t k = 0; k < kFdctTableCount; ++k)
        if (!linearTable(p + kEncFdctTables + 4 * kFdctTableEntries * k, kFdctTableEntries, kFdctTableBias, mult[k]))
            return false;
    // Both passes use the same multipliers M(u, x); the two position tables
    // must agree on them.
    for (int i = 0; i < 64; ++i) {
        // Undoes the generator's formula: 4384 - 1464 = 2920, so table 1.
        int row = getU16(p + kEncRowPositions + 2 * i) - kRowPositionBase;
        int col = getU16(p + kEncColPositions + 2 * i) - kColPositionBase;
        if (row < 0 || row % kPositionStride != 0 || row != col || row / kPositionStride >= int(kFdctTableCount))
            return false;
        t.forward[i / 8][i % 8] = static_cast<int16_t>(mult[row / kPositionStride]);
    }
    for (int c = 0; c < 3; ++c) std::memcpy(t.weight[c], p + kEncRedWeight + 256 * c, 256);
    return unpackHuffman(p + kEncDcLuma, kDcSymbols, t.dc[0]) && unpackHuffman(p + kEncDcChroma, kDcSymbols, t.dc[1]) &&
           unpackHuffman(p + kEncAcLuma, kAcSymbols, t.ac[0]) && unpackHuffman(p + kEncAcChroma, kAcSymbols, t.ac[1]);
}

}  // namespace

bool loadEncoderTables(const TableSource& source, EncoderTableFile& out, EncoderTables& tables) {
    FilePtr f = openRead(source.programFile);
    if (!f) return false;
    long size = fileSize(f.get());
    long start = 0;
    // The length alone selects the source. A program file long enough for a block but without the
    // marker is an error and does not lead to the fallback.
    if (size >= static_cast<long>(kMarkerFromEnd)) {
        if (!markerAt(f.get(), size)) return false;
        start = size - static_cast<long>(kEncoderFromEnd);
    } else {
        // The assignment also closes the program file; start stays 0 because the fallback has no
        // marker.
        f = openRead(source.fallbackFile);
        if (!f) return false;
    }
    std::vector<uint8_t> part(kEncoderPartBytes);
    if (!readAt(f.get(), start, part.data(), part.size()) || !unpackEncoderPart(part.data(), tables)) return false;
    // Handed over only after all checks, so a failed load leaves out untouched, though tables may
    // be partly filled.
    out.file = std::move(f);
    out.encoderStart = start;
    return true;
}

bool rereadQuantTables(EncoderTableFile& file, uint16_t quant[2][64]) {
    // Covers both tables, since the chrominance one starts 128 bytes after the luminance one.
    uint8_t raw[256];
    if (!file.file || !readAt(file.file.get(), file.encoderStart + kEncLumaQuant, raw, sizeof raw)) return false;
    for (int k = 0; k < 64; ++k) {
        quant[0][k] = getU16(raw + 2 * k);
        quant[1][k] = getU16(raw + 128 + 2 * k);
    }
    return true;
}

bool loadDecoderTables(const TableSource& source, DecoderTables& t) {
    FilePtr f = openRead(source.programFile);
    if (!f) return false;
    long size = fileSize(f.get());
    // Also rejects a file that is too short; the decoder has no fallback file.
    if (!markerAt(f.get(), size)) return false;
    std::vector<uint8_t> part(kDecoderPartBytes + kIdctTablesBytes);
    if (!readAt(f.get(), size - static_cast<long>(kDecoderFromEnd), part.data(), part.size())) return false;
    const uint8_t* p = part.data();
    for (int i = 0; i < 256; ++i) {
        t.a[i] = getU16(p + kDecTableA + 2 * i);
        t.b[i] = getU16(p + kDecTableB + 2 * i);
        t.c[i] = getU16(p + kDecTableC + 2 * i);
    }
    int32_t mult[kIdctTableCount];
    for (size_t k = 0; k < kIdctTableCount; ++k)
        if (!linearTable(p + kDecoderPartBytes + 4 * kIdctTableEntries * k, kIdctTableEntries, kIdctTableBias, mult[k]))
            return false;
    for (int i = 0; i < 64; ++i) {
        uint8_t k = p[kDecIdctMap + i];
        // Guards the index into mult.
        if (k >= kIdctTableCount) return false;
        t.inverse[i / 8][i % 8] = static_cast<int16_t>(mult[k]);
    }
    return true;
}

}  // namespace detail
}  // namespace orv::codec
