// Whole-picture helpers over the codec operations, for tools, tests and
// benchmarks: a picture in memory (rows top to bottom, width x 3 bytes R, G,
// B or width grey bytes per row) to a stream and back.
#pragma once

#include <cstdint>
#include <vector>

#include "codec/jpeg.h"

namespace orv::codec {

// Encodes the picture row of MCUs by row of MCUs straight from `pixels`. The
// last MCU of a row whose width is not a multiple of 16 takes its extra
// columns from the next row; whatever lies beyond the picture (the last,
// partial row of MCUs, the columns after the last row) is 127. Returns 0 or
// the result of JPEG_ENCODE_START (kEncodeTooLarge), or -1 when no encoder
// could be made.
int encodeImage(const uint8_t* pixels, uint32_t width, uint32_t height, bool colour, int quality,
                const JpegWriteFn& write, const TableSource& tables = defaultTableSource());
int encodeImage(const uint8_t* pixels, uint32_t width, uint32_t height, bool colour, int quality,
                std::vector<uint8_t>& stream, const TableSource& tables = defaultTableSource());

struct DecodedImage {
    uint32_t width = 0, height = 0;
    bool colour = false;
    std::vector<uint8_t> pixels;  // height rows of width x (3 or 1) bytes
};

// Decodes a whole stream; 0 or a decoder error code (-1: no decoder).
int decodeImage(const JpegReadFn& read, DecodedImage& out, const TableSource& tables = defaultTableSource());
int decodeImage(const std::vector<uint8_t>& stream, DecodedImage& out, const TableSource& tables = defaultTableSource());

}  // namespace orv::codec
