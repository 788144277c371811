/*
 * Lays out the bytes of a BMP file in memory: the padded row length, the pixel offset, the file
 * length, and the block of headers and palette that precedes the pixels. The offset and length
 * functions also fill the header fields, so a writer that places its rows with them agrees with
 * its own header.
 */
#include "formats/bmp_format.h"

namespace orv::formats::bmp {

namespace {

void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v)
{
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

std::uint32_t Stride(int width, int bitsPerPixel)
{
    // Five 24-bit pixels take 15 bytes, and (15 + 3) & ~3 gives 16.
    const std::uint32_t bytes = static_cast<std::uint32_t>(width) * static_cast<std::uint32_t>(bitsPerPixel / 8);
    return (bytes + 3) & ~3u;
}

std::uint32_t PixelOffset(bool os2, int bitsPerPixel)
{
    const std::uint32_t header = kFileHeaderBytes + (os2 ? kOs2HeaderBytes : kWindowsHeaderBytes);
    // An 8-bit file has a full palette: 14 + 40 + 1024 = 1078 in the Windows form, 14 + 12 + 768 =
    // 794 in OS/2.
    return bitsPerPixel == 8 ? header + 256 * (os2 ? 3 : 4) : header;
}

std::uint32_t FileSize(const WriteParams& p)
{
    return PixelOffset(p.os2, p.bitsPerPixel) + Stride(p.width, p.bitsPerPixel) * static_cast<std::uint32_t>(p.height);
}

std::vector<std::uint8_t> BuildPreamble(const WriteParams& p)
{
    const std::uint32_t offset = PixelOffset(p.os2, p.bitsPerPixel);
    // Zero-filling supplies the fields not written below, such as the Windows compression field,
    // where 0 means uncompressed.
    std::vector<std::uint8_t> b(offset, 0);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, p.zeroFileSize ? 0 : FileSize(p));
    put32(b, 10, offset);
    std::size_t at = kFileHeaderBytes;
    if (p.os2) {
        put32(b, at, kOs2HeaderBytes);
        put16(b, at + 4, static_cast<std::uint32_t>(p.width));
        put16(b, at + 6, static_cast<std::uint32_t>(p.height));
        put16(b, at + 8, 1);
        put16(b, at + 10, static_cast<std::uint32_t>(p.bitsPerPixel));
        at += kOs2HeaderBytes;
    } else {
        put32(b, at, kWindowsHeaderBytes);
        put32(b, at + 4, static_cast<std::uint32_t>(p.width));
        put32(b, at + 8, static_cast<std::uint32_t>(p.height));
        put16(b, at + 12, 1);
        put16(b, at + 14, static_cast<std::uint32_t>(p.bitsPerPixel));
        put32(b, at + 32, p.coloursUsed);
        at += kWindowsHeaderBytes;
    }
    if (p.bitsPerPixel == 8) {
        for (int i = 0; i < 256; ++i) {
            const std::uint8_t* rgb = p.palette ? p.palette + 3 * i : nullptr;
            const auto r = rgb ? rgb[0] : static_cast<std::uint8_t>(i);
            const auto g = rgb ? rgb[1] : static_cast<std::uint8_t>(i);
            const auto bl = rgb ? rgb[2] : static_cast<std::uint8_t>(i);
            // Entries are stored blue first, though the caller's palette has red first; the
            // Windows form's fourth byte stays 0.
            b[at] = bl;
            b[at + 1] = g;
            b[at + 2] = r;
            at += p.os2 ? 3 : 4;
        }
    }
    return b;
}

}  // namespace orv::formats::bmp
