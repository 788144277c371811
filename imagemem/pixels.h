// Pixel routines shared by the image object, the readers and writers and the
// operations. Counts are in pixels.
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

}  // namespace orv::imagemem
