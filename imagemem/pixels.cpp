#include "imagemem/pixels.h"

#include <bit>
#include <cstring>

namespace orv::imagemem {

// Both conversions move four pixels at a time as three or four 32-bit
// words: every source word of a group is loaded before any destination word
// is stored, which keeps the in-place direction rules of the single-pixel
// loops. The shifts assume a little-endian host.
static_assert(std::endian::native == std::endian::little);

namespace {

std::uint32_t load32(const std::uint8_t* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void store32(std::uint8_t* p, std::uint32_t v)
{
    std::memcpy(p, &v, 4);
}

}  // namespace

void PackColourRow(const std::uint8_t* source, std::uint8_t* destination, std::uint32_t count)
{
    std::uint32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const std::uint32_t p0 = load32(source + 4 * i), p1 = load32(source + 4 * i + 4);
        const std::uint32_t p2 = load32(source + 4 * i + 8), p3 = load32(source + 4 * i + 12);
        store32(destination + 3 * i, (p0 >> 8) | (p1 << 16 & 0xFF000000u));
        store32(destination + 3 * i + 4, (p1 >> 16) | ((p2 >> 8) << 16));
        store32(destination + 3 * i + 8, (p2 >> 24) | (p3 & 0xFFFFFF00u));
    }
    for (; i < count; ++i) {
        const std::uint8_t r = source[4 * i + 1];
        const std::uint8_t g = source[4 * i + 2];
        const std::uint8_t b = source[4 * i + 3];
        destination[3 * i] = r;
        destination[3 * i + 1] = g;
        destination[3 * i + 2] = b;
    }
}

void UnpackColourRow(const std::uint8_t* source, std::uint8_t* destination, std::uint32_t count)
{
    // Whole groups from the end while a group's stores cannot reach source
    // bytes of lower pixels still to be read (in place, 4i >= 3i + 12 from
    // i = 12 on); the first pixels one by one.
    std::uint32_t i = count;
    while (i >= 16) {
        i -= 4;
        const std::uint32_t a = load32(source + 3 * i), b = load32(source + 3 * i + 4), c = load32(source + 3 * i + 8);
        store32(destination + 4 * i, a << 8);
        store32(destination + 4 * i + 4, ((a >> 24) << 8) | ((b & 0xFFFFu) << 16));
        store32(destination + 4 * i + 8, ((b >> 16) << 8) | ((c & 0xFFu) << 24));
        store32(destination + 4 * i + 12, c & 0xFFFFFF00u);
    }
    while (i-- > 0) {
        const std::uint8_t r = source[3 * i];
        const std::uint8_t g = source[3 * i + 1];
        const std::uint8_t b = source[3 * i + 2];
        destination[4 * i] = 0;
        destination[4 * i + 1] = r;
        destination[4 * i + 2] = g;
        destination[4 * i + 3] = b;
    }
}

void SwapRedBlue(std::uint8_t* row, std::uint32_t count)
{
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t t = row[3 * i];
        row[3 * i] = row[3 * i + 2];
        row[3 * i + 2] = t;
    }
}

int Luminance(int r, int g, int b)
{
    return static_cast<int>(0.299 * r + 0.587 * g + 0.114 * b);
}

}  // namespace orv::imagemem
