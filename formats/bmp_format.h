// The BMP layout both programs write: little-endian, uncompressed,
// bottom-up, rows padded to a multiple of 4 bytes, in the Windows form
// (40-byte information header) or the OS/2 form (12-byte core header).
#pragma once

#include <cstdint>
#include <vector>

namespace orv::formats::bmp {

inline constexpr std::uint32_t kFileHeaderBytes = 14;
inline constexpr std::uint32_t kWindowsHeaderBytes = 40;
inline constexpr std::uint32_t kOs2HeaderBytes = 12;

// Bytes of one stored row: the pixels' bytes brought up to a multiple of 4.
std::uint32_t Stride(int width, int bitsPerPixel);

struct WriteParams {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 24;           // 24 or 8
    bool os2 = false;
    // 8 bits: 256 entries of R, G, B; null gives the grey ramp.
    const std::uint8_t* palette = nullptr;
    std::uint32_t coloursUsed = 0;   // the Windows header's field
    bool zeroFileSize = false;       // the DOS saver writes the size at the end
};
// Offset of the first pixel byte.
std::uint32_t PixelOffset(bool os2, int bitsPerPixel);
// Header, information header and palette.
std::vector<std::uint8_t> BuildPreamble(const WriteParams& params);
// The whole file length.
std::uint32_t FileSize(const WriteParams& params);

}  // namespace orv::formats::bmp
