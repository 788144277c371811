/*
 * Copies and reads image rows directly in the backing files, past the row paging. The copy first
 * flushes the source so that its file matches memory, then writes the wanted columns of each row
 * into the backup's file and reopens the backup. The row reader leaves flushing to its caller and
 * refills its chunk when the requested row lies outside it. Errors travel as file codes, with 0
 * for success.
 */
#include "imaging/backing_file.h"

#include <algorithm>
#include <cstring>

namespace orv::imaging {

using imagemem::CNamedFile;
using imagemem::CVirtualImage;

int FlushChangedRows(CVirtualImage& image) {
    const int h = image.GetHeight();
    auto firstChanged = [&] {
        for (int y = 0; y < h; ++y)
            if (image.RowFlags(y) & imagemem::kRowChanged) return y;
        return h;
    };
    // One WriteBackRows call covers a single run at most, so the loop repeats until no row is
    // flagged changed.
    for (int first = firstChanged(); first < h;) {
        image.WriteBackRows(h);
        const int next = firstChanged();
        // A run that could not be written stays marked: the disk is the problem.
        if (next == first) return imagemem::kFileDiskFull;
        first = next;
    }
    // This is the first error since Open, so an earlier paging failure is returned even if every
    // row has now been written.
    return image.PagingError();
}

void WidenColourRow(const uint8_t* in, uint8_t* out, int count) {
    for (int i = 0; i < count; ++i) {
        // On a little-endian machine R=1, G=2, B=3 gives 0x03020100, stored as bytes 0, 1, 2, 3.
        const uint32_t v = static_cast<uint32_t>(in[3 * i]) << 8 | static_cast<uint32_t>(in[3 * i + 1]) << 16 |
                           static_cast<uint32_t>(in[3 * i + 2]) << 24;
        std::memcpy(out + 4 * i, &v, 4);  // 0, R, G, B in memory order
    }
}

namespace {

constexpr std::uint32_t kHeader = CVirtualImage::kHeaderBytes;
constexpr std::uint32_t kChunkBytes = 1u << 20;

int FilePixelBytes(int type) { return type == imagemem::IMAGE_RGB32 ? 3 : 1; }

}  // namespace

int CopyRectByFile(CVirtualImage& image, const imagemem::ImageRect& rect, CVirtualImage& backup) {
    int code = FlushChangedRows(image);
    if (code != 0) return code;
    // Close writes the backup's header and ends its "never written" state;
    // its rows are then written straight into the file.
    backup.Close();
    // The qualified call opens just the file, without the header check and paging setup of
    // CVirtualImage::Open.
    code = backup.CNamedFile::Open(CNamedFile::kReadWrite);
    if (code != 0) return code;

    const std::uint32_t pixel = static_cast<std::uint32_t>(FilePixelBytes(image.GetType()));
    const std::uint32_t fileRow = image.FileRowBytes();
    const std::uint32_t partBytes = static_cast<std::uint32_t>(rect.Width()) * pixel;
    const std::uint32_t partOffset = static_cast<std::uint32_t>(rect.left) * pixel;
    const int rowsPerChunk = std::max<int>(1, static_cast<int>(kChunkBytes / fileRow));
    std::vector<uint8_t> in(static_cast<size_t>(rowsPerChunk) * fileRow);
    std::vector<uint8_t> out(static_cast<size_t>(rowsPerChunk) * partBytes);
    for (int i = 0; i < rect.Height() && code == 0; i += rowsPerChunk) {
        const int rows = std::min(rowsPerChunk, rect.Height() - i);
        code = image.Seek(kHeader + static_cast<std::int64_t>(rect.top + i) * fileRow, CNamedFile::kBegin);
        if (code == 0) code = image.ReadBytes(in.data(), static_cast<std::uint32_t>(rows) * fileRow);
        if (code != 0) break;
        const uint8_t* write = in.data() + partOffset;
        // A colour rect with left 10 and width 100 takes 300 bytes from offset 30 of each row. A
        // full-width rect needs no packing and is written straight from the input buffer.
        if (partBytes != fileRow) {
            for (int r = 0; r < rows; ++r)
                std::memcpy(out.data() + static_cast<size_t>(r) * partBytes,
                            in.data() + static_cast<size_t>(r) * fileRow + partOffset, partBytes);
            write = out.data();
        }
        code = backup.Seek(kHeader + static_cast<std::int64_t>(i) * partBytes, CNamedFile::kBegin);
        if (code == 0) code = backup.WriteBytes(write, static_cast<std::uint32_t>(rows) * partBytes);
    }
    backup.CNamedFile::Close();
    // Reopening is tried even after a failed copy, whose code then takes precedence.
    const int reopened = backup.Open(CNamedFile::kReadWrite);
    return code != 0 ? code : reopened;
}

BackingFileRows::BackingFileRows(CVirtualImage& image, int chunkBytes)
    : image_(image), width_(image.GetWidth()), height_(image.GetHeight()), type_(image.GetType()),
      fileRowBytes_(image.FileRowBytes()),
      chunkRows_(std::max(1, chunkBytes / static_cast<int>(std::max<std::uint32_t>(1, image.FileRowBytes())))),
      chunk_(static_cast<size_t>(chunkRows_) * fileRowBytes_), row_(image.MemoryRowBytes()) {}

// The result lasts only until the next call, which may overwrite the row or chunk buffer. y must
// lie within the image.
const uint8_t* BackingFileRows::readRow(int y) {
    if (y < chunkFirst_ || y >= chunkFirst_ + chunkCount_) {
        chunkFirst_ = y;
        // With 4-row chunks and height 10, asking for row 8 loads just rows 8 and 9.
        chunkCount_ = std::min(chunkRows_, height_ - y);
        int code = image_.Seek(kHeader + static_cast<std::int64_t>(y) * fileRowBytes_, CNamedFile::kBegin);
        if (code == 0) code = image_.ReadBytes(chunk_.data(), static_cast<std::uint32_t>(chunkCount_) * fileRowBytes_);
        if (code != 0) {
            if (!error_) error_ = code;
            // The zeroed chunk still counts as loaded, so its other rows also read as 0 without
            // another attempt.
            std::fill(chunk_.begin(), chunk_.end(), 0);
        }
    }
    const uint8_t* packed = chunk_.data() + static_cast<size_t>(y - chunkFirst_) * fileRowBytes_;
    if (type_ == imagemem::IMAGE_RGB32) {
        WidenColourRow(packed, row_.data(), width_);
        return row_.data();
    }
    return packed;
}

}  // namespace orv::imaging
