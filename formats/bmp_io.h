// The Windows program's BMP reader and writer.
#pragma once

#include "formats/bmp_format.h"
#include "formats/image_io.h"

namespace orv::formats {

// BMP reader statuses besides kNotSupported.
inline constexpr int kBmpRefused = 3;    // a header this reader does not take, or a failed row read

class CBmpReader : public CImageReader {
public:
    int ReadHeader() override;
    std::uint16_t FileTypeCode() const override { return kTypeBmp; }
    int ReadGreyRow(int row, std::uint8_t* destination) override;    // kind 0
    int ReadColourRow(int row, std::uint8_t* destination) override;  // kinds 1 and 3

private:
    int ReadStoredRow() override;

    std::uint32_t fileSize_ = 0;
    std::uint32_t stride_ = 0;
};

class CBmpWriter : public CImageWriter {
public:
    explicit CBmpWriter(bool os2 = false) : os2_(os2) {}
    // Kind 0: an 8-bit file with the grey ramp; kind 2: a 24-bit file. The
    // whole length is reserved at once. Resolution and text are not stored.
    int WriteHeader(int kind, int width, int height, std::int32_t resolution, const std::string& text) override;
    std::uint16_t FileTypeCode() const override { return kTypeBmp; }
    int WriteGreyRow(const std::uint8_t* source) override;
    int WriteColourRow(const std::uint8_t* source) override;
    // Collects rows in a buffer of whole strides, filled from its end
    // backwards, so that a run of rows goes out in one write.
    int SetWriteBuffer(bool on, std::uint32_t keepFree) override;

    int RowsPerBuffer() const { return rowsPerBuffer_; }

private:
    int PutRow();
    int FlushRows();

    bool os2_;
    std::uint32_t stride_ = 0;
    std::uint32_t pixelOffset_ = 0;
    int nextRow_ = 0;
    std::vector<std::uint8_t> rows_;  // rowsPerBuffer_ strides
    int rowsPerBuffer_ = 0;
    int rowsWaiting_ = 0;
    int firstWaiting_ = 0;            // image row of the first waiting row
};

}  // namespace orv::formats
