// Reading and checking the codec table block (internal to the codec).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "codec/jpeg.h"
#include "codec/table_layout.h"

namespace orv::codec::detail {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

struct HuffCodes {
    uint8_t length[layout::kAcSymbols] = {};  // 0: no code
    uint16_t code[layout::kAcSymbols] = {};   // right-aligned code bits
};

// The encoder part, unpacked and checked.
struct EncoderTables {
    uint16_t quant[2][64] = {};          // as loaded, zigzag order
    int16_t forward[8][8] = {};          // M(u, x) read back from the lookup tables
    uint8_t zigzag[64] = {};
    uint8_t weight[3][256] = {};         // red, green, blue
    HuffCodes dc[2], ac[2];              // luminance, chrominance
};

struct DecoderTables {
    uint16_t a[256] = {}, b[256] = {}, c[256] = {};
    int16_t inverse[8][8] = {};          // N(x, u) read back from the inverse tables
};

// The open table file of an encoder and where its encoder part starts.
struct EncoderTableFile {
    FilePtr file;
    long encoderStart = 0;
};

// Loads the encoder part: the program file's block when its marker is there,
// "jpeg_enc.bin" when the program file is too short to hold a block. Returns
// false for a missing or damaged block.
bool loadEncoderTables(const TableSource& source, EncoderTableFile& file, EncoderTables& tables);
// Reads the two quantization tables again from the open table file.
bool rereadQuantTables(EncoderTableFile& file, uint16_t quant[2][64]);
bool loadDecoderTables(const TableSource& source, DecoderTables& tables);

}  // namespace orv::codec::detail
