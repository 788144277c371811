/*
 * Hands each fuzz input to RunReader with a fresh TIFF reader.
 */
#include "formats/tiff_io.h"
#include "reader_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    orv::formats::CTiffReader reader;
    orv::fuzz::RunReader(reader, data, size);
    return 0;
}
