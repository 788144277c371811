// Whole-image copies straight through the backing files.
//
// The backing file's layout is fixed (an 18-byte header, then the rows
// packed: one byte per grey pixel, R, G, B per colour pixel), so an
// operation that reads a whole picture once, or copies a large part of it
// into a backup, can move the file's bytes in large pieces instead of paging
// every row through memory and widening and narrowing it on the way.
#pragma once

#include <cstdint>
#include <vector>

#include "imagemem/virtual_image.h"
#include "imaging/rows.h"

namespace orv::imaging {

// Writes every changed row of `image` to its backing file (the rows stay in
// memory). A file error code; 0 when the file now holds every row.
int FlushChangedRows(imagemem::CVirtualImage& image);

// Fills the rows of `backup` (created and opened, of the rectangle's size
// and the image's type, never locked) with `rect` of `image`, file to file,
// then reopens it so that its rows are read from the file. A file error
// code.
int CopyRectByFile(imagemem::CVirtualImage& image, const imagemem::ImageRect& rect,
                   imagemem::CVirtualImage& backup);

// Reads the rows of an image from its backing file in runs of several rows,
// widened to the in-memory layout: read-only, for a single pass from top to
// bottom. The image's changed rows must have been flushed first.
class BackingFileRows final : public RowImage {
public:
    explicit BackingFileRows(imagemem::CVirtualImage& image, int chunkBytes = 1 << 20);
    int width() const override { return width_; }
    int height() const override { return height_; }
    int type() const override { return type_; }
    const uint8_t* readRow(int y) override;
    uint8_t* writeRow(int) override { return nullptr; }
    // The first file error met (0: none); rows then read as 0.
    int error() const { return error_; }

private:
    imagemem::CVirtualImage& image_;
    int width_, height_, type_;
    std::uint32_t fileRowBytes_;
    int chunkRows_;
    int chunkFirst_ = -1;
    int chunkCount_ = 0;
    std::vector<uint8_t> chunk_;
    std::vector<uint8_t> row_;
    int error_ = 0;
};

// Three-byte R, G, B pixels to four-byte 0, R, G, B (not in place).
void WidenColourRow(const uint8_t* packed, uint8_t* out, int count);

}  // namespace orv::imaging
