// Converting image files through the program's reader and writer family:
// whatever a reader accepts goes out through the writer that the output
// name's extension selects.
#pragma once

#include <filesystem>
#include <string>

#include "formats/image_io.h"
#include "imagemem/image_memory.h"
#include "imaging/batch.h"

namespace orv::convert {

struct Options {
    formats::WriterOptions writer;
    int resolution = 0;  // dots per inch; 0 keeps the input file's
    std::vector<imaging::BatchStep> edits;  // applied in order before writing
};

// Empty on success, else the reason, for one line of output.
std::string ConvertFile(imagemem::CImageMemory& memory, const std::filesystem::path& in,
                        const std::filesystem::path& out, const Options& options);

// Text for a file error code.
std::string FileErrorText(int code);

}  // namespace orv::convert
