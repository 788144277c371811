/*
 * Reads a picture from a 12-byte header followed by a codec stream. ReadHeader checks the header,
 * starts the decoder on the rest of the file and sizes a buffer for one block of 16 rows.
 * ReadGreyRow and ReadColourRow then hand out rows in order, both through NextRow, which decodes
 * another block when the current one is used up. The decoder pulls its bytes through a callback on
 * the same open file, so the file must stay open until the last row is read.
 */
#include "formats/jpeg_reader.h"

#include <algorithm>
#include <cstring>

#include "imagemem/pixels.h"

namespace orv::formats {

using imagemem::kFileOk;

CJpegReader::~CJpegReader() { Release(); }

void CJpegReader::Release()
{
    // clear() alone keeps the capacity, so shrink_to_fit() asks for the memory back. The emptied
    // block also makes NextRow refuse rows until a later ReadHeader has succeeded.
    block_.clear();
    block_.shrink_to_fit();
    if (decoder_)
        codec::JPEG_DECODE_TERMINATE(decoder_);
    // Nulling the pointer lets Release run again from Close, ReadHeader or the destructor without
    // ending the same decoder twice.
    decoder_ = nullptr;
    started_ = false;
}

void CJpegReader::Close()
{
    // The decoder goes before the file closes, because its callback reads from that file.
    Release();
    CImageReader::Close();
}

int CJpegReader::ReadHeader()
{
    // A second ReadHeader on the same object starts afresh; without this the old decoder would be
    // lost when decoder_ is assigned below.
    Release();
    info_ = FileInfo{};
    std::uint8_t raw[JpegFileHeader::kBytes];
    if (Seek(0) != kFileOk || Read(raw, sizeof raw) != kFileOk)
        return Fail(kJpegRefused);
    // Low byte first: the bytes 64 00 (hex) give 100.
    for (int i = 0; i < 6; ++i)
        header_.word[i] = static_cast<std::uint16_t>(raw[2 * i] | (raw[2 * i + 1] << 8));
    const int format = header_.format();
    if ((format != 1 && format != 2) || (format == 2 && header_.word[3] > 4))
        return Fail(kJpegRefused);

    codec::JPEG_DECODE_GET_MEM_NEEDED(5000);
    decoder_ = codec::JPEG_DECODE_INITIATE();
    if (!decoder_)
        return Fail(kJpegNoDecoder);
    std::uint32_t length = 0;
    GetLength(length);
    codec::JpegImageBlock info;
    // Hands the decoder what is left of the file, never more.
    const int result = codec::JPEG_DECODE_START(decoder_, &info, [this, length](std::uint8_t* to, std::size_t count) {
        std::uint32_t at = 0;
        // Being at or past the end counts as no more data. This test also keeps length - at below
        // from wrapping.
        if (Tell(at) != kFileOk || at >= length)
            return 0L;
        // With length 1000, at 900 and a request for 512 bytes, n is 100.
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(count, length - at));
        return Read(to, n) == kFileOk ? static_cast<long>(n) : -1L;
    });
    started_ = true;
    if (result != 0)
        return Fail(result);

    // Format 2 states its colour in word 3, where 1 to 4 mean colour. In format 1 that word says
    // nothing about colour, so the stream decides.
    const bool colour = format == 2 ? header_.word[3] >= 1 : info.colour >= 1;
    // The header's size must lie within the stream's, and its colour agree
    // with the stream's, or rows would be taken from outside the block.
    if (colour != (info.colour != 0) || header_.width() < 1 || header_.height() < 1 || header_.width() > 32767 ||
        header_.height() > 32767 || header_.width() > info.width || header_.height() > info.paddedHeight)
        return Fail(kJpegRefused);
    // The limit of 32767 above is what lets both sizes fit these signed 16-bit fields.
    info_.width = static_cast<std::int16_t>(header_.width());
    info_.height = static_cast<std::int16_t>(header_.height());
    info_.resolution = 72;
    info_.kind = colour ? kKindBGR : kKindGrey;
    // A colour picture 100 wide, coded as 112, delivers 300 bytes per row but steps 336 bytes
    // through the block.
    outputRowBytes_ = header_.width() * (colour ? 3u : 1u);
    blockStride_ = (colour ? 3u : 1u) * info.width;
    try {
        block_.assign(info.blockRowBytes, 0);
    } catch (const std::bad_alloc&) {
        return Fail(kNoMemory);
    }
    // Zero rows left makes the first NextRow decode a block, which also sets readPos_.
    rowsLeft_ = 0;
    rowsDelivered_ = 0;
    blocksDecoded_ = 0;
    return Succeed();
}

// Checks that the asked row is the next one and that the block holds it. The caller copies the row
// and moves the counters, so a refused row changes nothing and the right one can still be asked
// for.
int CJpegReader::NextRow(int row, int kind)
{
    if (!decoder_ || block_.empty() || info_.kind != kind)
        return Fail(kNotSupported);
    // -1 stands for whichever row is next.
    if (row != -1 && row != rowsDelivered_)
        return Fail(kJpegRowOutOfOrder);
    // The padding rows of the last block are not handed out: a picture 50 high fills four blocks,
    // 64 rows, and the last 14 stay unread.
    if (rowsDelivered_ >= info_.height)
        return Fail(kJpegRowOutOfOrder);
    if (rowsLeft_ == 0) {
        const int r = codec::JPEG_DECODE(decoder_, block_.data());
        // A stream that ends early keeps the rows the block already holds.
        if (r != 0 && r != codec::kEoiTooEarly)
            return Fail(r);
        ++blocksDecoded_;
        rowsLeft_ = 16;
        readPos_ = 0;
    }
    return Succeed();
}

int CJpegReader::ReadGreyRow(int row, std::uint8_t* destination)
{
    // A null destination succeeds without decoding or advancing, so the same row is still due
    // afterwards.
    if (!destination)
        return Succeed();
    if (int r = NextRow(row, kKindGrey); r != 0)
        return r;
    std::memcpy(destination, block_.data() + readPos_, outputRowBytes_);
    // The step is the coded width, which passes over the padding columns that were not copied.
    readPos_ += blockStride_;
    --rowsLeft_;
    ++rowsDelivered_;
    return Succeed();
}

int CJpegReader::ReadColourRow(int row, std::uint8_t* destination)
{
    if (!destination)
        return Succeed();
    if (int r = NextRow(row, kKindBGR); r != 0)
        return r;
    // R, G, B into bytes 1, 2, 3 of each pixel; byte 0 becomes 0 as in every
    // colour image row.
    imagemem::UnpackColourRow(block_.data() + readPos_, destination, static_cast<std::uint32_t>(info_.width));
    readPos_ += blockStride_;
    --rowsLeft_;
    ++rowsDelivered_;
    return Succeed();
}

}  // namespace orv::formats
