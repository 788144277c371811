// The reader and writer family: one class per file format, each reading or
// writing a header and then one image row at a time, and the two procedures
// that move a whole CVirtualImage through a reader or a writer.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formats/buffered_file.h"
#include "imagemem/virtual_image.h"

namespace orv::formats {

// What a reader found in the file's header.
enum ReaderKind : std::int16_t {
    kKindUnset = -1,
    kKindGrey = 0,     // load as type 8
    kKindPalette = 1,  // indices into the 256-entry palette; load as type 32
    kKindRGB = 2,      // R,G,B samples; load as type 32
    kKindBGR = 3,      // B,G,R samples; load as type 32
};

struct FileInfo {
    std::int16_t width = 0;
    std::int16_t height = 0;
    std::int16_t kind = kKindUnset;
    std::int32_t resolution = 72;  // dots per inch
};

// Status and result of the row operations that a format does not support.
inline constexpr int kNotSupported = 1;
// A buffer or palette could not be had.
inline constexpr int kNoMemory = 16;

// Two-character file type codes, the second character of the extension in
// the high byte.
constexpr std::uint16_t MakeFileType(char a, char b)
{
    return static_cast<std::uint16_t>((static_cast<std::uint8_t>(a) << 8) | static_cast<std::uint8_t>(b));
}
inline constexpr std::uint16_t kTypeTiff = MakeFileType('T', 'I');
inline constexpr std::uint16_t kTypeBmp = MakeFileType('B', 'M');
inline constexpr std::uint16_t kTypeJpeg = MakeFileType('J', 'P');

// The code of a file name's extension (".tif", "PICTURE.TIFF"): its second
// and third characters upper-cased; 0 when the extension, dot included, has
// three characters or fewer.
std::uint16_t FileTypeFromExtension(const std::string& nameOrExtension);

class CImageReader : public CBufferedFile {
public:
    CImageReader() = default;

    virtual int ReadHeader();
    virtual std::uint16_t FileTypeCode() const = 0;
    // Reads the next stored row (row −1) into a type-8 or type-32 image row.
    // A null destination only resets the status and reads nothing.
    virtual int ReadGreyRow(int row, std::uint8_t* destination);
    virtual int ReadColourRow(int row, std::uint8_t* destination);

    bool IsReaderOK() const { return status_ == 0; }
    int Status() const { return status_; }
    FileInfo GetFileInfo() const { return info_; }
    // The palette entry of an index: 0, R, G, B.
    const std::uint8_t* PaletteEntry(int index) const { return &palette_[4 * index]; }

protected:
    int Fail(int status) { return status_ = status; }
    int Succeed() { return status_ = 0; }
    // A stored row of the file's colour kind (R,G,B, B,G,R or palette
    // indices) into a type-32 image row of width pixels.
    void WidenColourRow(const std::uint8_t* stored, std::uint8_t* destination) const;
    // Reads the next stored row into row_; the status.
    virtual int ReadStoredRow() { return Fail(kNotSupported); }
    // The common start of a row request: a null destination primes, a
    // request the file's kind cannot serve is refused, else the next stored
    // row is read. -1 when the caller goes on to convert row_.
    int BeginRow(const std::uint8_t* destination, bool kindServes);
    // ReadColourRow for the readers whose colour kinds all widen alike.
    int ReadWidenedRow(std::uint8_t* destination, bool kindServes);

    std::vector<std::uint8_t> row_;

    int status_ = 0;
    FileInfo info_;
    std::array<std::uint8_t, 1024> palette_{};
    bool hasPalette_ = false;
    std::uint32_t dataPosition_ = 0;
    std::uint32_t storedRowBytes_ = 0;
    int nextRow_ = 0;
};

class CImageWriter : public CBufferedFile {
public:
    CImageWriter() = default;

    // kind 0 grey, 2 colour; `text` is a short version text formats may
    // store. A file error code (16: no memory for the row buffer).
    virtual int WriteHeader(int kind, int width, int height, std::int32_t resolution, const std::string& text) = 0;
    virtual std::uint16_t FileTypeCode() const = 0;
    // 0 for every format but JPEG.
    virtual int FormatQuery() const { return 0; }
    virtual int WriteGreyRow(const std::uint8_t* source);
    virtual int WriteColourRow(const std::uint8_t* source);
    // Completes the file after the last row.
    virtual int Finish() { return 0; }

    int GetKind() const { return kind_; }
    int GetWidth() const { return width_; }
    int GetHeight() const { return height_; }

protected:
    // Allocates the row buffer of `bytes` (none for 0); false when it fails.
    bool AllocateRowBuffer(std::uint32_t bytes);

    int kind_ = -1;
    int width_ = 1;
    int height_ = 1;
    std::uint32_t outputRowBytes_ = 0;
    std::vector<std::uint8_t> rowBuffer_;
};

// The options the preferences hold for the writers.
struct WriterOptions {
    bool macintoshOrder = false;  // TIFF: "Export To Macintosh", Motorola byte order
    bool saveAsBitmap = false;    // TIFF: a grey image as a bilevel file (threshold 128)
    bool saveAs8Bit = false;      // TIFF: a colour image as a palette file
    bool os2 = false;             // BMP: "Write OS/2 Bitmap file"
    int jpegQuality = 2;          // JPEG: 1 best, 2 good, 3 adequate
};

// The reader or writer for a file type code, or none.
std::unique_ptr<CImageReader> CreateReader(std::uint16_t code);
std::unique_ptr<CImageWriter> CreateWriter(std::uint16_t code, const WriterOptions& options = {});

// The file types the family knows, for tools that list them.
struct FileTypeEntry {
    std::uint16_t code;
    const char* extension;  // ".TIF"
    const char* name;       // "TIFF"
    bool canRead;
    bool canWrite;
};
const std::vector<FileTypeEntry>& KnownFileTypes();

// Fills every row of an opened image whose size and type came from the
// reader's file information; 0 or the reader's code.
int LoadImageFromReader(CImageReader& reader, imagemem::CVirtualImage& image);

// Writes the image, or its selection when `useSelection` and it is not
// empty, to the writer's file. The file is written under a temporary name
// in the same directory and renamed over the target only when everything
// succeeded: a failed save leaves an existing file untouched and no partial
// file behind. 0 or a file error code (16: the file cannot be opened).
int SaveImageToWriter(CImageWriter& writer, std::int32_t resolution, bool useSelection,
                      imagemem::CVirtualImage& image);

}  // namespace orv::formats
