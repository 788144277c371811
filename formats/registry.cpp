// The file types of the reader and writer family. A new format adds its
// line here; CreateReader, CreateWriter and every tool that lists the types
// follow from the table.
#include "formats/bmp_io.h"
#include "formats/image_io.h"
#include "formats/tiff_io.h"
#if ORV_FORMATS_JPEG
#include "formats/jpeg_reader.h"
#include "formats/jpeg_writer.h"
#endif

namespace orv::formats {

namespace {

// One line of the table: the description shown to callers and the functions that make the objects.
// A null function means the type cannot be read, or written, and the lookups then pass over it.
struct Format {
    FileTypeEntry entry;
    std::unique_ptr<CImageReader> (*reader)();
    std::unique_ptr<CImageWriter> (*writer)(const WriterOptions&);
};

// The table is built on the first call, so it is ready even when another file's static initialiser
// asks for it. The lambdas capture nothing, which is what lets them convert to plain function
// pointers.
const std::vector<Format>& formats()
{
    static const std::vector<Format> table = {
        {{kTypeTiff, ".TIF", "TIFF", true, true},
         [] { return std::unique_ptr<CImageReader>(std::make_unique<CTiffReader>()); },
         [](const WriterOptions& o) { return std::unique_ptr<CImageWriter>(std::make_unique<CTiffWriter>(o)); }},
        {{kTypeBmp, ".BMP", "BMP", true, true},
         [] { return std::unique_ptr<CImageReader>(std::make_unique<CBmpReader>()); },
         [](const WriterOptions& o) { return std::unique_ptr<CImageWriter>(std::make_unique<CBmpWriter>(o.os2)); }},
#if ORV_FORMATS_JPEG
        {{kTypeJpeg, ".JPG", "JPEG", true, true},
         [] { return std::unique_ptr<CImageReader>(std::make_unique<CJpegReader>()); },
         [](const WriterOptions& o) {
             return std::unique_ptr<CImageWriter>(std::make_unique<CJpegWriter>(o.jpegQuality));
         }},
#endif
    };
    return table;
}

}  // namespace

// Returns a new object that the caller owns, or null for a code not in the table, such as the 0
// given for an unknown extension. Callers must test the result.
std::unique_ptr<CImageReader> CreateReader(std::uint16_t code)
{
    for (const Format& f : formats())
        if (f.entry.code == code && f.reader)
            return f.reader();
    return nullptr;
}

std::unique_ptr<CImageWriter> CreateWriter(std::uint16_t code, const WriterOptions& options)
{
    for (const Format& f : formats())
        if (f.entry.code == code && f.writer)
            return f.writer(options);
    return nullptr;
}

// Copies the descriptions out once, in table order. The returned reference stays valid until the
// program ends.
const std::vector<FileTypeEntry>& KnownFileTypes()
{
    static const std::vector<FileTypeEntry> entries = [] {
        std::vector<FileTypeEntry> out;
        for (const Format& f : formats())
            out.push_back(f.entry);
        return out;
    }();
    return entries;
}

}  // namespace orv::formats
