// The Windows program's JPEG writer: the format-2 file header, then the
// codec stream of the picture padded to multiples of 16 pixels.
#pragma once

#include <cstdint>
#include <vector>

#include "codec/jpeg.h"
#include "formats/image_io.h"
#include "formats/jpeg_reader.h"

namespace orv::formats {

// Results of WriteHeader besides 0 and the encoder's kEncodeTooLarge (1).
inline constexpr int kJpegWriterKind = 1;       // kind 1 (palette) is not written
inline constexpr int kJpegNoEncoder = kNoMemory;  // the codec could not be made (memory or table block)
inline constexpr int kJpegFormatQuery = 20042;  // FormatQuery of the JPEG writer

class CJpegWriter : public CImageWriter {
public:
    // `qualityOption`: 1 best, 2 good, 3 adequate (quality codes 6, 4, 1).
    explicit CJpegWriter(int qualityOption = 2);
    ~CJpegWriter() override;
    CJpegWriter(const CJpegWriter&) = delete;
    CJpegWriter& operator=(const CJpegWriter&) = delete;

    // Kind 0 grey, 2 or 3 colour. 0, 1 when the image is too large for the
    // codec, or another code of the codec or the file.
    int WriteHeader(int kind, int width, int height, std::int32_t resolution, const std::string& text) override;
    std::uint16_t FileTypeCode() const override { return kJpegFileTypeCode; }
    int FormatQuery() const override { return kJpegFormatQuery; }
    int WriteGreyRow(const std::uint8_t* source) override;
    int WriteColourRow(const std::uint8_t* source) override;
    int Finish() override;

    int QualityCode() const { return quality_; }

private:
    int EncodeBlock();

    codec::JPEG_Encode_Rec* encoder_ = nullptr;
    int quality_;
    std::vector<std::uint8_t> block_;
    std::uint32_t writePos_ = 0;
    int rowsLeft_ = 16;
    int rowsReceived_ = 0;
    int blocksEncoded_ = 0;
    std::uint32_t paddedWidth_ = 0, paddedHeight_ = 0;
    std::uint32_t blockStride_ = 0;
    JpegFileHeader header_;
    bool started_ = false;
    int writeError_ = 0;  // the first failed write of compressed data
};

}  // namespace orv::formats
