/*
 * Carries one picture from an input file to an output file through an image held in image memory,
 * and turns a failure at a checked step into a line of text. The reader and the writer are both
 * chosen from the file names before the input is opened. After that the order is fixed: open,
 * header, image, pixels, close, edits, write. A failing step returns its reason at once, so the
 * writer is reached only after the pixels were loaded and the edits succeeded.
 */
#include "convert.h"

#include "formats/tiff_format.h"
#include "win/kernel/system.h"

namespace orv::convert {

using namespace orv::formats;
using namespace orv::imagemem;

std::string FileErrorText(int code)
{
    // The position is the code: 2 gives "file not found" and 14, the last, "unexpected end of
    // file". A text inserted in the middle would shift the meaning of those after it.
    static const char* const texts[] = {
        "no error",          "file error",           "file not found",      "bad path",
        "too many open files", "access denied",      "invalid file handle", "cannot remove the current directory",
        "directory full",    "bad seek",             "hardware I/O error",  "sharing violation",
        "lock violation",    "disk full",            "unexpected end of file",
    };
    // Tested before the table, so these two texts win whatever numbers the constants have. Saving
    // into a folder that does not exist ends here.
    if (code == kNoMemory)
        return "cannot open the output file";
    if (code == CVirtualImage::kBadSize)
        return "image too small or too wide (at least 8 x 8 pixels)";
    if (code >= 0 && code < static_cast<int>(std::size(texts)))
        return texts[code];
    // Negative codes and codes past the table keep their number in the text.
    return "error " + std::to_string(code);
}

namespace {

std::string typeName(std::uint16_t code)
{
    for (const FileTypeEntry& e : KnownFileTypes())
        if (e.code == code)
            return e.name;
    return "unknown";
}

}  // namespace

std::string ConvertFile(CImageMemory& memory, const std::filesystem::path& in, const std::filesystem::path& out,
                        const Options& options)
{
    const std::uint16_t inType = FileTypeFromExtension(in.filename().string());
    const std::uint16_t outType = FileTypeFromExtension(out.filename().string());
    auto reader = CreateReader(inType);
    if (!reader)
        return "no reader for this file type";
    auto writer = CreateWriter(outType, options.writer);
    if (!writer)
        return "no writer for the output file type " + out.extension().string();

    const std::string inDir = in.has_parent_path() ? in.parent_path().string() : ".";
    reader->SetFileName(in.filename().string(), inDir);
    if (int code = reader->Open(CNamedFile::kRead); code != kFileOk)
        return FileErrorText(code);
    // This status is the reader's own numbering, not a file error code, so it is printed as a
    // number and not passed to FileErrorText.
    if (int status = reader->ReadHeader(); status != 0) {
        std::string reason = "unsupported image type (" + typeName(inType) + " code " + std::to_string(status);
        if (inType == kTypeTiff && *tiff::ErrorName(status))
            reason += std::string(" ") + tiff::ErrorName(status);
        return reason + ")";
    }
    const FileInfo info = reader->GetFileInfo();
    // A range test: it relies on the accepted kinds being numbered from kKindGrey up to kKindBGR.
    if (info.kind < kKindGrey || info.kind > kKindBGR)
        return "unsupported image type";
    const int type = info.kind == kKindGrey ? IMAGE_GREY8 : IMAGE_RGB32;
    int error = 0;
    auto image = CVirtualImage::NewImage(memory, info.width, info.height, type, error);
    if (error != 0)
        return FileErrorText(error);
    if (type == IMAGE_GREY8)
        reader->ReadGreyRow(-1, nullptr);
    else
        reader->ReadColourRow(-1, nullptr);
    if (int result = LoadImageFromReader(*reader, *image); result != 0)
        return "cannot read the pixels (code " + std::to_string(result) + ")";
    // Paging trouble is recorded on the image, so a zero result from the load is not enough.
    if (image->PagingError() != kFileOk)
        return "image memory: " + FileErrorText(image->PagingError());
    // Closed before the writer runs, so the input is not held open while the output is written.
    reader->Close();
    // This error is a string local to the if and hides the int of the same name above.
    if (std::string error; !imaging::ApplyBatch(image, memory, options.edits, error))
        return error;

    const std::string outDir = out.has_parent_path() ? out.parent_path().string() : ".";
    writer->SetFileName(out.filename().string(), outDir);
    const std::int32_t resolution = options.resolution > 0 ? options.resolution : info.resolution;
    if (int result = SaveImageToWriter(*writer, resolution, false, *image); result != 0)
        return "cannot write " + out.string() + ": " + FileErrorText(result);
    return {};
}

}  // namespace orv::convert
