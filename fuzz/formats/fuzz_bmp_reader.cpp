/*
 * Runs each fuzz input through the BMP reader by way of RunReader.
 */
#include "formats/bmp_io.h"
#include "reader_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    orv::formats::CBmpReader reader;
    orv::fuzz::RunReader(reader, data, size);
    return 0;
}
