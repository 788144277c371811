/*
 * Writes a picture as a 12-byte format 2 header followed by a codec stream. WriteHeader must come
 * first: it writes the header, starts the encoder and allocates a block of 16 rows. The row
 * methods fill that block, and EncodeBlock hands it to the codec, whose output reaches the file
 * through a callback. Finish encodes the last block and ends the stream. The first failed write is
 * kept in writeError_ and reported by whichever of these steps comes next.
 */
#include "formats/jpeg_writer.h"

#include <cstring>

#include "imagemem/pixels.h"

namespace orv::formats {

using imagemem::kFileOk;

namespace {
int qualityCode(int option)
{
    switch (option) {
        case 1: return codec::kQualityBest;
        case 3: return codec::kQualityAdequate;
        // Option 2 and any unknown option get the good quality.
        default: return codec::kQualityGood;
    }
}
}  // namespace

// A constructor cannot return a status, so a failed encoder shows up as a null encoder_, which
// WriteHeader reports.
CJpegWriter::CJpegWriter(int qualityOption) : quality_(qualityCode(qualityOption))
{
    codec::JPEG_ENCODE_GET_MEM_NEEDED(50000);
    encoder_ = codec::JPEG_ENCODE_INITIATE();
}

CJpegWriter::~CJpegWriter() { codec::JPEG_ENCODE_TERMINATE(encoder_); }

int CJpegWriter::WriteHeader(int kind, int width, int height, std::int32_t resolution, const std::string&)
{
    if (kind != 0 && kind != 2 && kind != 3)
        return kJpegWriterKind;
    // started_ is not cleared again, so one writer object takes one picture.
    if (!encoder_ || started_)
        return kJpegNoEncoder;
    kind_ = kind;
    width_ = width;
    height_ = height;
    // Rounds up to a multiple of 16: 100 gives 115 / 16 = 7, times 16 = 112, and 112 stays 112.
    paddedWidth_ = (static_cast<std::uint32_t>(width) + 15) / 16 * 16;
    paddedHeight_ = (static_cast<std::uint32_t>(height) + 15) / 16 * 16;
    const auto res = static_cast<std::uint32_t>(resolution);
    header_.word = {2,
                    static_cast<std::uint16_t>(res & 0xFFFF),
                    static_cast<std::uint16_t>(res >> 16),
                    static_cast<std::uint16_t>(kind),
                    static_cast<std::uint16_t>(height),
                    static_cast<std::uint16_t>(width)};
    std::uint8_t raw[JpegFileHeader::kBytes];
    for (int i = 0; i < 6; ++i) {
        raw[2 * i] = static_cast<std::uint8_t>(header_.word[i]);
        raw[2 * i + 1] = static_cast<std::uint8_t>(header_.word[i] >> 8);
    }
    // The header goes out before the codec starts, so whatever the codec writes lands behind it.
    if (int code = Seek(0); code != kFileOk)
        return code;
    if (int code = Write(raw, sizeof raw); code != kFileOk)
        return code;
    codec::JpegImageBlock p;
    p.colour = kind != 0 ? 1 : 0;
    p.width = paddedWidth_;
    p.height = paddedHeight_;
    p.quality = quality_;
    const int result = codec::JPEG_ENCODE_START(encoder_, &p, [this](const std::uint8_t* data, std::size_t count) {
        const int code = Write(data, static_cast<std::uint32_t>(count));
        // Later failures do not replace the first code, which is the one closest to the cause.
        if (code != kFileOk && writeError_ == 0)
            writeError_ = code;
        return static_cast<long>(code);
    });
    if (result != 0)
        return result;
    started_ = true;
    // The stride comes from the codec's own figures for the padded width.
    blockStride_ = p.rowBytes;
    if (!AllocateRowBuffer(0))
        return kNoMemory;
    try {
        block_.assign(p.blockRowBytes, 0);
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
    writePos_ = 0;
    rowsLeft_ = 16;
    rowsReceived_ = 0;
    blocksEncoded_ = 0;
    // Catches a write that failed while the codec itself reported success.
    return writeError_;
}

// Encodes the block and makes it ready for 16 new rows. The buffer is not wiped, so old bytes stay
// until rows overwrite them. The codec's own code takes precedence over a write error.
int CJpegWriter::EncodeBlock()
{
    const int r = codec::JPEG_ENCODE(encoder_, block_.data());
    ++blocksEncoded_;
    writePos_ = 0;
    rowsLeft_ = 16;
    return r != 0 ? r : writeError_;
}

int CJpegWriter::WriteGreyRow(const std::uint8_t* source)
{
    if (!started_ || kind_ != 0)
        return kNotSupported;
    // A full block waits until another row arrives. With 32 rows, the 17th triggers the first
    // encode and Finish does the second, so Finish does not meet a block it has already encoded.
    if (rowsLeft_ == 0)
        if (int r = EncodeBlock(); r != 0)
            return r;
    std::memcpy(block_.data() + writePos_, source, static_cast<std::size_t>(width_));
    writePos_ += blockStride_;
    --rowsLeft_;
    ++rowsReceived_;
    return 0;
}

int CJpegWriter::WriteColourRow(const std::uint8_t* source)
{
    if (!started_ || kind_ == 0)
        return kNotSupported;
    if (rowsLeft_ == 0)
        if (int r = EncodeBlock(); r != 0)
            return r;
    // Drops the unused byte of each four-byte pixel, the reverse of what the reader does.
    imagemem::PackColourRow(source, block_.data() + writePos_, static_cast<std::uint32_t>(width_));
    writePos_ += blockStride_;
    --rowsLeft_;
    ++rowsReceived_;
    return 0;
}

// The last block, full or not, then EOI. Columns and rows of the last block
// beyond the image hold what the buffer held before.
int CJpegWriter::Finish()
{
    if (!started_)
        return kNotSupported;
    if (int r = EncodeBlock(); r != 0)
        return r;
    codec::JPEG_ENCODE_STOP(encoder_);
    // Read after the stop, so that failed writes of the stream's last bytes are reported too.
    return writeError_;
}

}  // namespace orv::formats
