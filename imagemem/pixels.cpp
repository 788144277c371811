#include "imagemem/pixels.h"

namespace orv::imagemem {

void PackColourRow(const std::uint8_t* source, std::uint8_t* destination, std::uint32_t count)
{
    for (std::uint32_t i = 0; i < count; ++i) {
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
    for (std::uint32_t i = count; i-- > 0;) {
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
