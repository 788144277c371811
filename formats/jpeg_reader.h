// The Windows program's JPEG reader: the 12-byte file header of both
// programs followed by a codec stream, decoded 16 rows at a time.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "codec/jpeg.h"
#include "formats/image_io.h"

namespace orv::formats {

// The code the JPEG reader and writer report through FileTypeCode.
inline constexpr std::uint16_t kJpegFileTypeCode = 16720;

// Statuses besides the codec's own codes.
inline constexpr int kJpegRefused = -1;     // a header this reader does not take
inline constexpr int kJpegNoDecoder = 1;    // the codec could not be made (no table block)
inline constexpr int kJpegRowOutOfOrder = 200;

// The file header: six little-endian words. Format 1 (the DOS program):
// 1, 0x4800, 0, 4, height, width. Format 2 (the Windows program): 2, the
// resolution as 32 bits, 0 grey or 2 colour, height, width.
struct JpegFileHeader {
    std::array<std::uint16_t, 6> word{};
    static constexpr std::uint32_t kBytes = 12;
    int format() const { return word[0]; }
    std::uint16_t height() const { return word[4]; }
    std::uint16_t width() const { return word[5]; }
};

class CJpegReader : public CImageReader {
public:
    CJpegReader() = default;
    ~CJpegReader() override;
    CJpegReader(const CJpegReader&) = delete;
    CJpegReader& operator=(const CJpegReader&) = delete;

    int ReadHeader() override;
    std::uint16_t FileTypeCode() const override { return kJpegFileTypeCode; }
    int ReadGreyRow(int row, std::uint8_t* destination) override;    // kind 0
    int ReadColourRow(int row, std::uint8_t* destination) override;  // kind 3
    void Close() override;

    const JpegFileHeader& Header() const { return header_; }

private:
    int NextRow(int row, int kind);
    void Release();

    codec::JPEG_Decode_Rec* decoder_ = nullptr;
    std::vector<std::uint8_t> block_;
    int rowsLeft_ = 0;           // rows left in the current block
    std::uint32_t readPos_ = 0;  // offset of the next row in block_
    int rowsDelivered_ = 0;
    int blocksDecoded_ = 0;
    JpegFileHeader header_;
    std::uint32_t outputRowBytes_ = 0;
    std::uint32_t blockStride_ = 0;
    bool started_ = false;
};

}  // namespace orv::formats
