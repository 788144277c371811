// The TIFF pieces both programs share: the directory parser with its error
// codes, and the fixed layout that both programs write (an 8-byte header, a
// value area at offset 8, one 16-entry directory at a fixed offset, then one
// uncompressed strip of rows).
//
// Reading follows TIFF 6.0 for the baseline fields the programs use; only
// "II" (Intel order) files are read. Writing produces "II" files, or "MM"
// (Motorola order, every 16- and 32-bit number most significant byte first,
// SHORT values left-justified in their entry) on request.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orv::formats::tiff {

// Error codes of the TIFF readers.
enum Error : int {
    kOk = 0,
    kBadCompression = 1,
    kBadSubFile = 2,
    kSampleSize = 3,
    kBitsOrdering = 4,
    kBadOrientation = 5,
    kBadSamplesPerPix = 6,
    kBadByteOrder = 7,
    kBadVersion = 8,
    kBadFile = 9,
    kFieldMissing = 10,
    kPhotometric = 11,
    kSysErr = 12,
    kTooBig = 13,
    kBadPlanar = 14,
    kUnsupported = 15,
    kNoMemory = 16,  // the Windows reader: no memory for a buffer
};
// "TFBadCompression" and so on; "" for 0 and unknown codes.
const char* ErrorName(int code);

inline constexpr int kMaxEntries = 200;
inline constexpr int kMaxStrips = 1000;
inline constexpr int kMaxDirectories = 64;  // a longer chain is taken as a loop

// Random access to the bytes of a file: 0 or a non-zero failure.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual int ReadAt(std::uint32_t position, void* out, std::uint32_t count) = 0;
};

struct Strip {
    std::uint32_t offset = 0;
    std::uint32_t bytes = 0;
};

struct Directory {
    int entryCount = 0;
    int photometric = 1;
    int compression = 1;
    int bitsPerSample[3] = {8, 8, 8};
    int bitsCount = 0;
    int fillOrder = 1;
    int orientation = 1;
    int samplesPerPixel = 1;
    int planarConfiguration = 1;
    int newSubfileType = 0;
    int subfileType = 1;
    int width = -1;
    int height = -1;
    std::int64_t rowsPerStrip = -1;  // -1: not given
    // StripOffsets: a single offset, or the count and position of a table.
    std::uint32_t stripOffsetsCount = 0;
    int stripOffsetsType = 4;
    std::uint32_t stripOffsets = 0;
    std::uint32_t stripCountsCount = 0;
    int stripCountsType = 4;
    std::uint32_t stripCounts = 0;
    std::uint32_t colorMapCount = 0;
    int colorMapType = 0;
    std::uint32_t colorMapPosition = 0;
    bool severalStrips = false;
    std::int32_t resolution = 72;  // XResolution in whole dots per inch
    std::vector<Strip> strips;     // after LoadStrips: one entry per separate strip
};

// Reads the header, chooses the directory (the first in the chain with
// NewSubfileType 0 or SubfileType 1) and records its fields.
int ParseDirectory(ByteSource& source, Directory& out);
// Loads the strip table. Strips that follow one another without gaps become
// one strip at the first offset.
int LoadStrips(ByteSource& source, Directory& dir);
// Reads the 768-entry ColorMap; each entry's high byte in `rgb` (R, G, B
// planes of 256).
int ReadColorMap(ByteSource& source, const Directory& dir, std::uint8_t rgb[768]);

// The DOS program's reader kinds and checks.
enum DosKind : int { kDosGrey = 0, kDosPalette = 1, kDosRGB = 2, kDosBilevel = 3, kDosUnsupported = 4 };
int DosKindOf(const Directory& dir);
// The DOS loader's checks after parsing, in its order: the first code that
// applies, or 0.
int DosCheck(const Directory& dir);
// The smallest frame of the DOS image store (92 × 68, 184 × 136, 368 × 272,
// 736 × 544: classes 0 to 3) that holds the picture, or -1 (TFTooBig).
int DosSizeClass(int width, int height);

// The layouts both programs write.
enum class Layout { RGB, Grey, Bilevel, Palette };
struct LayoutInfo {
    std::uint32_t ifdOffset;
    std::uint32_t firstPixel;
};
LayoutInfo LayoutOf(Layout layout);

struct WriteParams {
    Layout layout = Layout::Grey;
    int width = 0;
    int height = 0;
    std::int32_t resolution = 72;
    std::string version = "1.0";     // "1.0" from the Windows program, "1" from the DOS program
    std::string artist = "ORVWIN";   // or "ORV-PC"
    bool motorola = false;
    const std::uint16_t* colorMap = nullptr;  // palette: 768 values (R, G, B planes); null: grey ramp
};
// Every byte of the file before the first pixel byte.
std::vector<std::uint8_t> BuildPreamble(const WriteParams& params);
// Bytes of one stored row.
std::uint32_t StoredRowBytes(Layout layout, int width);

}  // namespace orv::formats::tiff
