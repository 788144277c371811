/*
 * Reads uncompressed grey, bilevel, palette and RGB pictures from a buffered file and writes the
 * same four layouts. ReadHeader must succeed before rows are read: it parses the directory,
 * refuses what the row code cannot decode, and sets up the strip list, palette and row buffer.
 * Rows then come in file order, whatever row number is passed. WriteHeader likewise comes first
 * when writing, as it chooses the layout and puts out the whole preamble; the row calls then
 * append pixels after it.
 */
#include "formats/tiff_io.h"

#include <algorithm>
#include <cstring>

#include "imagemem/pixels.h"

namespace orv::formats {

using namespace orv::imagemem;

namespace {

// The directory parser reads through the buffered file.
class FileSource final : public tiff::ByteSource {
public:
    explicit FileSource(CBufferedFile& file) : file_(file) {}
    int ReadAt(std::uint32_t position, void* out, std::uint32_t count) override
    {
        int code = file_.Seek(position);
        return code != kFileOk ? code : file_.Read(out, count);
    }

private:
    CBufferedFile& file_;
};

}  // namespace

int CTiffReader::ReadHeader()
{
    FileSource source(*this);
    int code = tiff::ParseDirectory(source, dir_);
    if (code != tiff::kOk)
        return Fail(code);

    // Kind, and the checks that keep rows from being misread.
    const tiff::Directory& d = dir_;
    int kind = kKindUnset;
    switch (d.photometric) {
    case 0:
    case 1: kind = kKindGrey; break;
    case 2: kind = kKindRGB; break;
    case 3: kind = kKindPalette; break;
    default: return Fail(tiff::kUnsupported);
    }
    if (d.compression != 1)
        return Fail(tiff::kBadCompression);
    if (d.fillOrder != 1)
        return Fail(tiff::kBitsOrdering);
    if (d.orientation != 1)
        return Fail(tiff::kBadOrientation);
    if (d.samplesPerPixel != (kind == kKindRGB ? 3 : 1))
        return Fail(tiff::kBadSamplesPerPix);
    if (d.planarConfiguration != 1)
        return Fail(tiff::kBadPlanar);
    bilevel_ = kind == kKindGrey && d.bitsPerSample[0] == 1;
    const bool eightBits = d.bitsPerSample[0] == 8 &&
                           (kind != kKindRGB || (d.bitsPerSample[1] == 8 && d.bitsPerSample[2] == 8));
    if (!eightBits && !bilevel_)
        return Fail(tiff::kSampleSize);
    // Directory starts both sizes at -1, so a negative value here means that the field was absent.
    if (d.width < 0 || d.height < 0)
        return Fail(tiff::kFieldMissing);
    // info_ keeps the sizes as signed 16-bit numbers, so 32767 is the largest that survives the
    // casts below.
    if (d.width == 0 || d.height == 0 || d.width > 32767 || d.height > 32767)
        return Fail(tiff::kBadFile);
    if ((code = tiff::LoadStrips(source, dir_)) != tiff::kOk)
        return Fail(code);

    if (kind == kKindPalette) {
        std::uint8_t rgb[768];
        if ((code = tiff::ReadColorMap(source, d, rgb)) != tiff::kOk)
            return Fail(code);
        // A palette entry is four bytes, 0 then R, G, B, while rgb holds three planes: entry 3 is
        // built from rgb[3], rgb[259] and rgb[515].
        for (int i = 0; i < 256; ++i) {
            palette_[4 * i] = 0;
            palette_[4 * i + 1] = rgb[i];
            palette_[4 * i + 2] = rgb[256 + i];
            palette_[4 * i + 3] = rgb[512 + i];
        }
        hasPalette_ = true;
    }

    const auto w = static_cast<std::uint32_t>(d.width);
    // Bilevel rows fill whole bytes: 10 pixels take (10 + 7) / 8 = 2 bytes.
    storedRowBytes_ = bilevel_ ? (w + 7) / 8 : kind == kKindRGB ? 3 * w : w;
    try {
        row_.assign(storedRowBytes_, 0);
    } catch (const std::bad_alloc&) {
        return Fail(kNoMemory);
    }
    info_.width = static_cast<std::int16_t>(d.width);
    info_.height = static_cast<std::int16_t>(d.height);
    info_.kind = static_cast<std::int16_t>(kind);
    info_.resolution = d.resolution;
    // front() needs at least one strip, so this has to stay behind a successful LoadStrips.
    dataPosition_ = dir_.strips.front().offset;
    strip_ = 0;
    rowsLeftInStrip_ = 0;
    nextRow_ = 0;
    if (Seek(dataPosition_) != kFileOk)
        return Fail(tiff::kSampleSize);
    return Succeed();
}

// Fills row_ with the next stored row. A single strip is read straight on from where ReadHeader
// left the file; with several, the file is moved at the start of each strip. For 8 rows and
// RowsPerStrip 3 that happens before rows 0, 3 and 6.
int CTiffReader::ReadStoredRow()
{
    if (nextRow_ >= info_.height)
        return Fail(tiff::kSampleSize);
    if (dir_.strips.size() > 1) {
        if (rowsLeftInStrip_ == 0) {
            if (strip_ >= dir_.strips.size() || Seek(dir_.strips[strip_].offset) != kFileOk)
                return Fail(tiff::kSampleSize);
            ++strip_;
            rowsLeftInStrip_ = dir_.rowsPerStrip > 0 ? dir_.rowsPerStrip : info_.height;
        }
        --rowsLeftInStrip_;
    }
    if (Read(row_.data(), storedRowBytes_) != kFileOk)
        return Fail(tiff::kSampleSize);
    // Photometric 0 stores white as zero. Inverting the packed bytes here lets bilevel and 8-bit
    // rows share the unpacking code that follows.
    if (dir_.photometric == 0)
        for (auto& b : row_)
            b = static_cast<std::uint8_t>(~b);
    ++nextRow_;
    return Succeed();
}

int CTiffReader::ReadGreyRow(int, std::uint8_t* destination)
{
    // A code of 0 or more ends the call; a negative one means that the row still has to be
    // unpacked from row_.
    if (const int code = BeginRow(destination, info_.kind == kKindGrey); code >= 0)
        return code;
    if (bilevel_) {
        // The top bit is the leftmost pixel: pixel 9 is tested in byte 1 with mask 0x40.
        for (int x = 0; x < info_.width; ++x)
            destination[x] = (row_[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
    } else {
        std::memcpy(destination, row_.data(), storedRowBytes_);
    }
    return 0;
}

int CTiffReader::ReadColourRow(int, std::uint8_t* destination)
{
    return ReadWidenedRow(destination, info_.kind == kKindRGB || info_.kind == kKindPalette);
}

// --- writer ---------------------------------------------------------------

CTiffWriter::CTiffWriter(const WriterOptions& options) : options_(options) {}

// Rounds red and green to the nearest of 8 levels and blue to the nearest of 4, then packs them as
// 3, 3 and 2 bits. Inputs must lie in 0 to 255, or the fields overlap. For 128, 128, 128 the
// levels are 4, 4 and 2, giving index 146.
int CTiffWriter::PaletteIndex(int r, int g, int b)
{
    const int ri = (r * 7 + 127) / 255;
    const int gi = (g * 7 + 127) / 255;
    const int bi = (b * 3 + 127) / 255;
    return (ri << 5) | (gi << 2) | bi;
}

// Spreads the levels back over 0 to 255, truncating: index 146 gives 145, 145, 170.
void CTiffWriter::PaletteColour(int index, int& r, int& g, int& b)
{
    r = ((index >> 5) & 7) * 255 / 7;
    g = ((index >> 2) & 7) * 255 / 7;
    b = (index & 3) * 255 / 3;
}

int CTiffWriter::WriteHeader(int kind, int width, int height, std::int32_t resolution, const std::string& text)
{
    if ((kind != 0 && kind != 2) || width < 1 || height < 1 || width > 32767 || height > 32767)
        return kNotSupported;
    kind_ = kind;
    width_ = width;
    height_ = height;
    if (kind == 0)
        layout_ = options_.saveAsBitmap ? tiff::Layout::Bilevel : tiff::Layout::Grey;
    else
        layout_ = options_.saveAs8Bit ? tiff::Layout::Palette : tiff::Layout::RGB;

    std::uint16_t colorMap[768];
    for (int i = 0; i < 256; ++i) {
        int r, g, b;
        PaletteColour(i, r, g, b);
        // Multiplying by 257 repeats the byte in both halves, 145 becoming 0x9191, so a reader
        // that takes the high byte gets 145 back.
        colorMap[i] = static_cast<std::uint16_t>(r * 257);
        colorMap[256 + i] = static_cast<std::uint16_t>(g * 257);
        colorMap[512 + i] = static_cast<std::uint16_t>(b * 257);
    }
    tiff::WriteParams params;
    params.layout = layout_;
    params.width = width;
    params.height = height;
    params.resolution = resolution;
    params.version = text;
    params.artist = "ORVWIN";
    params.motorola = options_.macintoshOrder;
    params.colorMap = colorMap;
    const std::vector<std::uint8_t> preamble = tiff::BuildPreamble(params);
    // The buffer is allocated before the write, so a lack of memory leaves no partial header from
    // this call.
    if (!AllocateRowBuffer(tiff::StoredRowBytes(layout_, width)))
        return kNoMemory;
    return Write(preamble.data(), static_cast<std::uint32_t>(preamble.size()));
}

int CTiffWriter::WriteGreyRow(const std::uint8_t* source)
{
    if (kind_ != 0)
        return kNotSupported;
    if (layout_ == tiff::Layout::Bilevel) {
        // The loop below can set bits but not clear them, so the previous row has to be wiped
        // first.
        std::fill(rowBuffer_.begin(), rowBuffer_.end(), 0);
        for (int x = 0; x < width_; ++x)
            if (source[x] >= 128)
                rowBuffer_[static_cast<std::size_t>(x >> 3)] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
        return Write(rowBuffer_.data(), outputRowBytes_);
    }
    return Write(source, outputRowBytes_);
}

int CTiffWriter::WriteColourRow(const std::uint8_t* source)
{
    if (kind_ != 2)
        return kNotSupported;
    const auto w = static_cast<std::uint32_t>(width_);
    if (layout_ == tiff::Layout::Palette) {
        // Source pixels take four bytes and the first is skipped; red, green and blue are bytes 1
        // to 3.
        for (std::uint32_t x = 0; x < w; ++x)
            rowBuffer_[x] = static_cast<std::uint8_t>(
                PaletteIndex(source[4 * x + 1], source[4 * x + 2], source[4 * x + 3]));
    } else {
        PackColourRow(source, rowBuffer_.data(), w);
    }
    return Write(rowBuffer_.data(), outputRowBytes_);
}

}  // namespace orv::formats
