// Pixel routines shared by the image object, the readers and writers and the
// operations. Counts are in pixels.
//
// The row routines pick the widest instruction set the processor has (AVX2,
// SSSE3, or plain C++) once, at first use; every path gives the same bytes.
#pragma once

#include <cstdint>

namespace orv::imagemem {

// Four-byte pixels 0,R,G,B to three-byte R,G,B. Runs forwards, so the
// destination may be the source.
void PackColourRow(const std::uint8_t* source, std::uint8_t* destination, std::uint32_t count);
// Three-byte R,G,B to four-byte 0,R,G,B. Runs backwards from the last pixel,
// so the destination may be the source.
void UnpackColourRow(const std::uint8_t* source, std::uint8_t* destination, std::uint32_t count);
// Exchanges the first and third byte of each three-byte pixel.
void SwapRedBlue(std::uint8_t* row, std::uint32_t count);
// 0.299 R + 0.587 G + 0.114 B in floating point, truncated toward zero.
int Luminance(int r, int g, int b);
// Luminance of each four-byte pixel 0,R,G,B of a row, one byte per pixel.
// Runs forwards, so the destination may be the source.
void LuminanceRow(const std::uint8_t* source, std::uint8_t* destination, std::uint32_t count);

// The instruction-set paths of the row routines, slowest first.
enum class PixelPath { kScalar = 0, kSsse3 = 1, kAvx2 = 2 };
// The widest path this processor runs.
PixelPath BestPixelPath();
// Routes the row routines through `path`, or through BestPixelPath() when
// that is narrower. For tests that compare the paths.
void UsePixelPath(PixelPath path);
PixelPath CurrentPixelPath();

}  // namespace orv::imagemem
