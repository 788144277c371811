// The Windows program's TIFF reader and writer.
#pragma once

#include "formats/image_io.h"
#include "formats/tiff_format.h"

namespace orv::formats {

class CTiffReader : public CImageReader {
public:
    int ReadHeader() override;
    std::uint16_t FileTypeCode() const override { return kTypeTiff; }
    int ReadGreyRow(int row, std::uint8_t* destination) override;    // kind 0
    int ReadColourRow(int row, std::uint8_t* destination) override;  // kinds 1 and 2
    const tiff::Directory& Parsed() const { return dir_; }

private:
    int ReadStoredRow() override;

    tiff::Directory dir_;
    bool bilevel_ = false;  // 1-bit grey, widened to 0 and 255
    std::size_t strip_ = 0;
    std::int64_t rowsLeftInStrip_ = 0;
};

class CTiffWriter : public CImageWriter {
public:
    explicit CTiffWriter(const WriterOptions& options = {});
    // Kind 0 writes a grey file (bilevel with "Save as bitmap"), kind 2 an
    // RGB file (palette with "Save as 8 bit").
    int WriteHeader(int kind, int width, int height, std::int32_t resolution, const std::string& text) override;
    std::uint16_t FileTypeCode() const override { return kTypeTiff; }
    int WriteGreyRow(const std::uint8_t* source) override;
    int WriteColourRow(const std::uint8_t* source) override;

    void SetMacintoshOrder(bool on) { options_.macintoshOrder = on; }
    bool GetMacintoshOrder() const { return options_.macintoshOrder; }

    // The palette of "Save as 8 bit": 8 levels of red and green, 4 of blue.
    static int PaletteIndex(int r, int g, int b);
    static void PaletteColour(int index, int& r, int& g, int& b);

private:
    WriterOptions options_;
    tiff::Layout layout_ = tiff::Layout::Grey;
};

}  // namespace orv::formats
