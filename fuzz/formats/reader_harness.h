// Feeds one fuzz input to a reader as a file: the header, then every row.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/image_io.h"

namespace orv::fuzz {

void RunReader(formats::CImageReader& reader, const std::uint8_t* data, std::size_t size);

}  // namespace orv::fuzz
