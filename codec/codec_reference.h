// A slow, literal model of the codec for differential tests: table look-ups
// from the raw table block bytes, one bit at a time.
#pragma once

#include <cstdint>
#include <vector>

namespace orv::codec::reference {

// `block` is the whole table block (marker first).
std::vector<uint8_t> encode(const std::vector<uint8_t>& block, const uint8_t* pixels, int width, int height,
                            bool colour, int quality);
// Decodes a well-formed stream into rows of width x (3 or 1) bytes.
std::vector<uint8_t> decode(const std::vector<uint8_t>& block, const std::vector<uint8_t>& stream, int& width,
                            int& height, bool& colour);

}  // namespace orv::codec::reference
