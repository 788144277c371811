/*
 * Reads and writes BMP files row by row, from the top of the picture down, while the file holds
 * the bottom row first. Both classes therefore turn a running row counter into a file position
 * counted back from the end of the pixels. ReadHeader must succeed before rows are read, because
 * it sets the stride, size and palette they depend on. WriteHeader likewise comes before the row
 * calls and before SetWriteBuffer, which needs the stride to hold whole rows.
 */
#include "formats/bmp_io.h"

#include <algorithm>
#include <cstring>

#include "imagemem/pixels.h"
#include "win/kernel/global_memory.h"

namespace orv::formats {

using namespace orv::imagemem;

namespace {

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24); }

}  // namespace

int CBmpReader::ReadHeader()
{
    info_ = FileInfo{};
    // The 14-byte file header is read together with the next 4 bytes, the information header's own
    // size, because that size decides the form and how much more to read.
    std::uint8_t file[bmp::kFileHeaderBytes + 4];
    if (Seek(0) != kFileOk || Read(file, sizeof file) != kFileOk)
        return Fail(kBmpRefused);
    if (file[0] != 'B' || file[1] != 'M')
        return Fail(kBmpRefused);
    fileSize_ = le32(file + 2);
    const std::uint32_t headerSize = le32(file + 14);
    if (headerSize != bmp::kOs2HeaderBytes && headerSize != bmp::kWindowsHeaderBytes)
        return Fail(kBmpRefused);
    const bool os2 = headerSize == bmp::kOs2HeaderBytes;
    std::uint8_t h[bmp::kWindowsHeaderBytes];
    // Copying the size field back in front lets the offsets into h count from the start of the
    // information header.
    std::memcpy(h, file + 14, 4);
    if (Read(h + 4, headerSize - 4) != kFileOk)
        return Fail(kBmpRefused);

    std::int32_t width = 0, height = 0;
    int bits = 0;
    std::uint32_t coloursUsed = 0;
    if (os2) {
        width = le16(h + 4);
        height = le16(h + 6);
        bits = le16(h + 10);
    } else {
        width = static_cast<std::int32_t>(le32(h + 4));
        height = static_cast<std::int32_t>(le32(h + 8));
        bits = le16(h + 14);
        // Compressed pixels would be read as garbage.
        if (le32(h + 16) != 0)
            return Fail(kBmpRefused);
        coloursUsed = le32(h + 32);
    }
    // Top-down files (negative height) and sizes the image object cannot
    // have are refused.
    if (width < 1 || height < 1 || width > 32767 || height > 32767 || (bits != 8 && bits != 24))
        return Fail(kBmpRefused);

    int kind = kKindBGR;
    std::uint32_t paletteBytes = 0;
    if (bits == 8) {
        const std::uint32_t entries = os2 ? 256 : (coloursUsed == 0 ? 256 : coloursUsed);
        // This limit also keeps the read below within raw, which has room for 256 entries of 4
        // bytes.
        if (entries > 256)
            return Fail(kBmpRefused);
        const std::uint32_t entryBytes = os2 ? 3 : 4;
        std::uint8_t raw[1024];
        paletteBytes = entries * entryBytes;
        if (Read(raw, paletteBytes) != kFileOk)
            return Fail(kBmpRefused);
        // A palette with fewer than 256 entries leaves the remaining indexes black.
        palette_.fill(0);
        bool grey = true;
        for (std::uint32_t i = 0; i < entries; ++i) {
            const std::uint8_t* e = raw + i * entryBytes;
            // The file has blue, green, red; memory keeps red, green, blue in bytes 1 to 3 of each
            // group of four.
            palette_[4 * i + 1] = e[2];
            palette_[4 * i + 2] = e[1];
            palette_[4 * i + 3] = e[0];
            grey = grey && e[0] == e[1] && e[1] == e[2];
        }
        hasPalette_ = true;
        // A palette with red, green and blue equal in each entry counts as grey even if its levels
        // are not the plain ramp; ReadGreyRow maps the indexes.
        kind = grey ? kKindGrey : kKindPalette;
    }
    stride_ = bmp::Stride(width, bits);
    // Rows are found from the declared file size; it must leave room for
    // the headers and the palette in front of them.
    const std::uint64_t pixels = std::uint64_t{stride_} * static_cast<std::uint32_t>(height);
    const std::uint32_t headers = bmp::kFileHeaderBytes + headerSize + paletteBytes;
    // An 8 × 8 grey Windows file needs 64 + 1078 = 1142 bytes. A declared size that is too large
    // passes here and shows up when a row read runs past the real end.
    if (fileSize_ < pixels + headers)
        return Fail(kBmpRefused);
    try {
        row_.assign(stride_, 0);
    } catch (const std::bad_alloc&) {
        return Fail(kNoMemory);
    }
    storedRowBytes_ = stride_;
    // The pixel start comes from the declared size too, so the header's own offset field plays no
    // part.
    dataPosition_ = static_cast<std::uint32_t>(fileSize_ - pixels);
    // The narrowing casts keep the values, as both sizes were limited to 32767 above.
    info_.width = static_cast<std::int16_t>(width);
    info_.height = static_cast<std::int16_t>(height);
    info_.kind = static_cast<std::int16_t>(kind);
    info_.resolution = 72;
    nextRow_ = 0;
    return Succeed();
}

// Fetches the next row into row_, counting strides back from the declared end. In the 1142-byte 8
// × 8 file, row 0 is at 1134 and row 7 at 1078. The counter moves on only after a successful read.
int CBmpReader::ReadStoredRow()
{
    if (nextRow_ >= info_.height)
        return Fail(kBmpRefused);
    const std::uint32_t position = fileSize_ - static_cast<std::uint32_t>(nextRow_ + 1) * stride_;
    if (Seek(position) != kFileOk || Read(row_.data(), stride_) != kFileOk)
        return Fail(kBmpRefused);
    ++nextRow_;
    return Succeed();
}

int CBmpReader::ReadGreyRow(int, std::uint8_t* destination)
{
    // A code of 0 or more ends the call here; a negative one means row_ is to be converted below.
    // The row number argument is ignored, since rows come in sequence.
    if (const int code = BeginRow(destination, info_.kind == kKindGrey); code >= 0)
        return code;
    // The grey level of each index is its palette entry: the ramp gives the
    // index itself, any other grey palette its own levels.
    for (int x = 0; x < info_.width; ++x)
        destination[x] = palette_[4 * row_[static_cast<std::size_t>(x)] + 1];
    return 0;
}

int CBmpReader::ReadColourRow(int, std::uint8_t* destination)
{
    return ReadWidenedRow(destination, info_.kind == kKindBGR || info_.kind == kKindPalette);
}

// --- writer ---------------------------------------------------------------

int CBmpWriter::WriteHeader(int kind, int width, int height, std::int32_t, const std::string&)
{
    // The check comes before any member changes, so a refused call leaves the writer as it was.
    if ((kind != 0 && kind != 2) || width < 1 || height < 1 || width > 32767 || height > 32767)
        return kNotSupported;
    kind_ = kind;
    width_ = width;
    height_ = height;
    bmp::WriteParams p;
    p.width = width;
    p.height = height;
    p.bitsPerPixel = kind == 0 ? 8 : 24;
    p.os2 = os2_;
    p.coloursUsed = kind == 0 && !os2_ ? 256 : 0;
    stride_ = bmp::Stride(width, p.bitsPerPixel);
    pixelOffset_ = bmp::PixelOffset(os2_, p.bitsPerPixel);
    nextRow_ = 0;
    rowsWaiting_ = 0;
    const std::vector<std::uint8_t> preamble = bmp::BuildPreamble(p);
    int code = Write(preamble.data(), static_cast<std::uint32_t>(preamble.size()));
    // The first image row belongs at the end of the file, so the full length is set before any row
    // is placed. A 10 × 8 grey Windows file gets 1078 + 12 × 8 = 1174 bytes.
    if (code == kFileOk)
        code = SetLength(bmp::FileSize(p));
    if (code != kFileOk)
        return code;
    if (!AllocateRowBuffer(stride_))
        return kNoMemory;
    return kFileOk;
}

int CBmpWriter::SetWriteBuffer(bool on, std::uint32_t keepFree)
{
    // Waiting rows go out first, because FlushRows finds them through the old rowsPerBuffer_. Its
    // code is returned even if a new buffer is then made.
    int code = FlushRows();
    rows_.clear();
    rows_.shrink_to_fit();
    rowsPerBuffer_ = 0;
    if (!on || stride_ == 0)
        return code;
    const std::uint32_t free = std::min(win::GetFreeSpace(0), kMaxWriteBuffer);
    // The comparison with keepFree comes before the subtraction, which is unsigned and would wrap.
    if (free < kMinimumBuffer || free <= keepFree || free - keepFree <= kMinimumBuffer)
        return code;
    // Only whole rows are buffered: with a stride of 904, 65535 bytes hold 72 rows. If not even
    // one fits, the count stays 0 and PutRow writes directly.
    rowsPerBuffer_ = static_cast<int>((free - keepFree) / stride_);
    if (rowsPerBuffer_ > 0)
        rows_.assign(static_cast<std::size_t>(rowsPerBuffer_) * stride_, 0);
    return code;
}

int CBmpWriter::FlushRows()
{
    if (rowsWaiting_ == 0)
        return kFileOk;
    // With 4 rows per buffer and rows 8 and 9 of a 10-row image waiting, the data starts at slot 2
    // and belongs at the first pixel byte, since 10 - 8 - 2 = 0.
    const std::uint32_t first = static_cast<std::uint32_t>(rowsPerBuffer_ - rowsWaiting_) * stride_;
    const std::uint32_t position =
        pixelOffset_ + static_cast<std::uint32_t>(height_ - firstWaiting_ - rowsWaiting_) * stride_;
    const std::uint32_t bytes = static_cast<std::uint32_t>(rowsWaiting_) * stride_;
    // The count is cleared before the write, so rows whose write fails are not sent again.
    rowsWaiting_ = 0;
    int code = Seek(position);
    return code != kFileOk ? code : Write(rows_.data() + first, bytes);
}

// The row buffer holds one finished stride; it goes to its place.
int CBmpWriter::PutRow()
{
    const int row = nextRow_++;
    if (row >= height_)
        return kNotSupported;
    if (rowsPerBuffer_ == 0) {
        int code = Seek(pixelOffset_ + static_cast<std::uint32_t>(height_ - 1 - row) * stride_);
        return code != kFileOk ? code : Write(rowBuffer_.data(), stride_);
    }
    if (rowsWaiting_ == 0)
        firstWaiting_ = row;
    // Later image rows lie earlier in the file, so the first waiting row takes the last slot and
    // the next one the slot before it.
    const std::size_t slot = static_cast<std::size_t>(rowsPerBuffer_ - 1 - rowsWaiting_);
    std::memcpy(rows_.data() + slot * stride_, rowBuffer_.data(), stride_);
    ++rowsWaiting_;
    // The last image row sends out a partly filled buffer, so a complete picture does not depend
    // on closing the file.
    if (rowsWaiting_ == rowsPerBuffer_ || row == height_ - 1)
        return FlushRows();
    return kFileOk;
}

int CBmpWriter::WriteGreyRow(const std::uint8_t* source)
{
    if (kind_ != 0)
        return kNotSupported;
    // Only the pixel bytes are replaced; the padding at the end of the stride keeps what the row
    // buffer already holds.
    std::memcpy(rowBuffer_.data(), source, static_cast<std::size_t>(width_));
    return PutRow();
}

int CBmpWriter::WriteColourRow(const std::uint8_t* source)
{
    if (kind_ != 2)
        return kNotSupported;
    const auto w = static_cast<std::uint32_t>(width_);
    PackColourRow(source, rowBuffer_.data(), w);
    // The file wants blue first, so red and blue change places after packing, within the row
    // buffer and without touching the source.
    SwapRedBlue(rowBuffer_.data(), w);
    return PutRow();
}

}  // namespace orv::formats
