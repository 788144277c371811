// Reading and writing binary Netpbm pictures (P5 grey, P6 colour, maxval 255).
#pragma once

#include <filesystem>
#include <stdexcept>

#include "sim/video.h"

namespace orv::orvdisk {

struct NetpbmError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads a P5 or P6 file into an RGB picture of the file's size.
sim::Frame readNetpbm(const std::filesystem::path& path);
void writePpm(const std::filesystem::path& path, const sim::Frame& frame);
// Bilinear scaling to another size.
sim::Frame scaled(const sim::Frame& in, int width, int height);

}  // namespace orv::orvdisk
