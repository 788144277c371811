/*
 * Parses TIFF directories and builds the fixed block of bytes that precedes the pixels in a
 * written TIFF. For reading, ParseDirectory picks one directory and records its entries in a
 * Directory; LoadStrips and ReadColorMap then fetch the tables that the Directory points to.
 * DosCheck and DosKindOf judge a parsed Directory without reading the file. For writing, LayoutOf
 * gives the fixed offsets and BuildPreamble fills in header, values and directory. Failures come
 * back as codes that ErrorName turns into text.
 */
#include "formats/tiff_format.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace orv::formats::tiff {

namespace {

// The TIFF field types known here. An entry of another type has size 0 in typeSize and is refused
// wherever a number is needed.
enum Type : int { kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5 };

// Some of these tags, such as kMake and kArtist, are written by BuildPreamble but ignored when
// reading.
enum Tag : int {
    kNewSubfileType = 254,
    kSubfileType = 255,
    kImageWidth = 256,
    kImageLength = 257,
    kBitsPerSample = 258,
    kCompression = 259,
    kPhotometricTag = 262,
    kFillOrder = 266,
    kDocumentName = 269,
    kMake = 271,
    kModel = 272,
    kStripOffsets = 273,
    kOrientation = 274,
    kSamplesPerPixel = 277,
    kRowsPerStrip = 278,
    kStripByteCounts = 279,
    kXResolution = 282,
    kYResolution = 283,
    kPlanarConfiguration = 284,
    kXPosition = 286,
    kYPosition = 287,
    kDateTime = 306,
    kArtist = 315,
    kColorMap = 320,
};

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
// The top byte is widened to unsigned first; as an int, a value of 0x80 or more shifted by 24
// would run into the sign bit.
std::uint32_t le32(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24); }

int typeSize(int type)
{
    switch (type) {
    case kByte:
    case kAscii: return 1;
    case kShort: return 2;
    case kLong: return 4;
    case kRational: return 8;
    default: return 0;
    }
}

struct Entry {
    int tag = 0;
    int type = 0;
    std::uint32_t count = 0;
    std::uint32_t value = 0;          // the raw 4-byte value field
    std::uint32_t valuePosition = 0;  // where the field lies in the file
    std::uint8_t raw[4] = {};

    // Where the values are: inside the entry when they fit, else at the
    // offset the entry holds.
    std::uint32_t dataPosition() const
    {
        // Computed in 64 bits, as a large count times 8 would not fit in 32. Two SHORTs take 4
        // bytes and lie in the entry; three take 6 and lie at the offset.
        const std::uint64_t bytes = std::uint64_t{count} * static_cast<std::uint64_t>(typeSize(type));
        return bytes <= 4 ? valuePosition : value;
    }
};

// An entry has 12 bytes: tag, type, a 4-byte count and a 4-byte value field at offset 8. The value
// bytes are also kept raw, because short values sit at the start of the field.
int readEntry(ByteSource& src, std::uint32_t position, Entry& e)
{
    std::uint8_t b[12];
    if (src.ReadAt(position, b, 12) != 0)
        return kSysErr;
    e.tag = le16(b);
    e.type = le16(b + 2);
    e.count = le32(b + 4);
    e.value = le32(b + 8);
    e.valuePosition = position + 8;
    std::memcpy(e.raw, b + 8, 4);
    return kOk;
}

// The first value of a one-value entry, for choosing the directory.
std::int64_t firstValue(const Entry& e)
{
    switch (e.type) {
    case kByte: return e.raw[0];
    case kShort: return le16(e.raw);
    case kLong: return static_cast<std::int32_t>(e.value);
    // -1 matches neither subfile value looked for, so an entry of another type cannot choose a
    // directory.
    default: return -1;
    }
}

// The value rules of the numeric tags: at most `maxCount` values, one unless
// SHORT; BYTE, SHORT and LONG in -32768..32767 only.
int numericValues(ByteSource& src, const Entry& e, std::uint32_t maxCount, int* out)
{
    if (e.count == 0 || e.count > maxCount || (e.type != kShort && e.count > 1))
        return kBadFile;
    switch (e.type) {
    case kByte: out[0] = e.raw[0]; return kOk;
    case kLong: {
        const auto v = static_cast<std::int32_t>(e.value);
        // A LONG is read as signed, so 40000 is refused here, while a SHORT of 40000 is taken as
        // it stands.
        if (v < -32768 || v > 32767)
            return kBadFile;
        out[0] = v;
        return kOk;
    }
    case kShort: {
        // Room for three SHORTs; no caller may pass a maxCount above 3.
        std::uint8_t b[6];
        // One or two values lie in the entry itself, and dataPosition then points back into it, so
        // one read serves both cases.
        if (src.ReadAt(e.dataPosition(), b, 2 * e.count) != 0)
            return kSysErr;
        for (std::uint32_t i = 0; i < e.count; ++i)
            out[i] = le16(b + 2 * i);
        return kOk;
    }
    default: return kBadFile;
    }
}

// Reads a single value. On failure `out` is left alone and keeps the default it had.
int one(ByteSource& src, const Entry& e, int& out)
{
    int v[3] = {};
    const int code = numericValues(src, e, 1, v);
    if (code == kOk)
        out = v[0];
    return code;
}

// Stores one entry in the Directory. Tags not listed are skipped without error. Tables of strips
// and colours are recorded by position alone, and are read later by LoadStrips and ReadColorMap.
int recordEntry(ByteSource& src, const Entry& e, Directory& d)
{
    int v = 0;
    int code = kOk;
    switch (e.tag) {
    case kImageWidth: code = one(src, e, d.width); break;
    case kImageLength: code = one(src, e, d.height); break;
    case kBitsPerSample: {
        int bits[3] = {8, 8, 8};
        code = numericValues(src, e, 3, bits);
        if (code == kOk) {
            d.bitsCount = static_cast<int>(e.count);
            // Missing values repeat the first: a single 8 gives 8, 8, 8, and the pair 8, 4 gives
            // 8, 4, 8.
            for (std::uint32_t i = 0; i < 3; ++i)
                d.bitsPerSample[i] = bits[i < e.count ? i : 0];
        }
        break;
    }
    case kCompression: code = one(src, e, d.compression); break;
    case kPhotometricTag: code = one(src, e, d.photometric); break;
    case kFillOrder: code = one(src, e, d.fillOrder); break;
    case kOrientation: code = one(src, e, d.orientation); break;
    case kSamplesPerPixel: code = one(src, e, d.samplesPerPixel); break;
    case kPlanarConfiguration: code = one(src, e, d.planarConfiguration); break;
    case kNewSubfileType:
        code = one(src, e, v);
        d.newSubfileType = v;
        // The two subfile tags describe the same thing in different numbers. Each sets the other's
        // field to the value DosCheck accepts, so one good tag is enough, and if both occur the
        // later one counts.
        d.subfileType = 1;
        break;
    case kSubfileType:
        code = one(src, e, v);
        d.subfileType = v;
        d.newSubfileType = 0;
        break;
    case kRowsPerStrip:
        if (e.type == kLong && e.count == 1) {
            // Checked against ImageLength once every entry is known.
            d.rowsPerStrip = e.value;
        } else {
            code = one(src, e, v);
            d.rowsPerStrip = v;
        }
        break;
    case kStripOffsets:
    case kStripByteCounts: {
        if (e.count == 0 || (e.type != kShort && e.type != kLong))
            return kBadFile;
        const bool offsets = e.tag == kStripOffsets;
        // A single strip gives its value directly. For more, this is the position of the table,
        // which may still be inside the entry when two SHORTs fit there.
        const std::uint32_t where = e.count == 1 ? (e.type == kShort ? le16(e.raw) : e.value) : e.dataPosition();
        (offsets ? d.stripOffsetsCount : d.stripCountsCount) = e.count;
        (offsets ? d.stripOffsetsType : d.stripCountsType) = e.type;
        (offsets ? d.stripOffsets : d.stripCounts) = where;
        // Set from the byte counts alone; LoadStrips and DosCheck compare it with the number of
        // offsets.
        if (!offsets)
            d.severalStrips = e.count > 1;
        break;
    }
    case kColorMap:
        d.colorMapCount = e.count;
        d.colorMapType = e.type;
        d.colorMapPosition = e.dataPosition();
        break;
    case kXResolution:
        if (e.type == kRational && e.count >= 1) {
            std::uint8_t b[8];
            // A RATIONAL takes 8 bytes and cannot fit in the entry, so the value field is an
            // offset.
            if (src.ReadAt(e.value, b, 8) != 0)
                return kSysErr;
            // Numerator, then denominator. The division drops the fraction: 729 / 10 gives 72.
            const std::uint32_t num = le32(b);
            const std::uint32_t den = le32(b + 4);
            // A zero denominator keeps the default.
            if (den != 0 && num / den <= 0x7FFFFFFFu)
                d.resolution = static_cast<std::int32_t>(num / den);
        }
        break;
    default: break;
    }
    return code;
}

}  // namespace

// The index is the code, so the names must stay in the order of the error constants. A code
// outside the table gives an empty string, as 0 does.
const char* ErrorName(int code)
{
    static const char* const names[] = {
        "",              "TFBadCompression", "TFBadSubFile",  "TFSampleSize",      "TFBitsOrdering",
        "TFBadOrientation", "TFBadSamplesPerPix", "TFBadByteOrder", "TFBadVersion", "TFBadFile",
        "TFFieldMissing", "TFPhotometric",    "TFSysErr",      "TFTooBig",          "TFBadPlanar",
        "TFUnsupported",
    };
    return code >= 0 && code < static_cast<int>(std::size(names)) ? names[code] : "";
}

// Works in two passes. The first walks the chain of directories to one marked as the full image;
// the second records its entries. A failure in the second pass returns at once and leaves `out`
// partly filled, so it may be used only when the result is kOk.
int ParseDirectory(ByteSource& src, Directory& out)
{
    out = Directory{};
    std::uint8_t header[8];
    if (src.ReadAt(0, header, 8) != 0)
        return kSysErr;
    // Only little-endian files are accepted, which is why le16 and le32 suffice throughout.
    // BuildPreamble can also write big-endian files, and those are refused here.
    if (header[0] != 'I' || header[1] != 'I')
        return kBadByteOrder;
    if (le16(header + 2) != 42)
        return kBadVersion;

    // Choose the directory.
    std::uint32_t ifd = le32(header + 4);
    // Offsets already visited. A chain that leads back to an earlier directory would otherwise go
    // round for ever.
    std::set<std::uint32_t> seen;
    int count = 0;
    for (;;) {
        if (!seen.insert(ifd).second || static_cast<int>(seen.size()) > kMaxDirectories)
            return kBadFile;
        std::uint8_t b[2];
        if (src.ReadAt(ifd, b, 2) != 0)
            return kSysErr;
        count = le16(b);
        if (count < 1 || count > kMaxEntries)
            return kBadFile;
        bool chosen = false;
        for (int i = 0; i < count && !chosen; ++i) {
            Entry e;
            if (readEntry(src, ifd + 2 + 12u * static_cast<std::uint32_t>(i), e) != kOk)
                return kSysErr;
            // Either NewSubfileType 0 or SubfileType 1 marks the full-size image.
            chosen = (e.tag == kNewSubfileType && firstValue(e) == 0) || (e.tag == kSubfileType && firstValue(e) == 1);
        }
        if (chosen)
            break;
        std::uint8_t next[4];
        // The offset of the next directory follows the last entry. With a directory at 230 and 16
        // entries it is at 230 + 2 + 192 = 424.
        if (src.ReadAt(ifd + 2 + 12u * static_cast<std::uint32_t>(count), next, 4) != 0)
            return kSysErr;
        ifd = le32(next);
        // The chain ended without a marked directory, so a file that carries neither tag is
        // refused as well.
        if (ifd == 0)
            return kBadSubFile;
    }

    out.entryCount = count;
    for (int i = 0; i < count; ++i) {
        Entry e;
        if (readEntry(src, ifd + 2 + 12u * static_cast<std::uint32_t>(i), e) != kOk)
            return kSysErr;
        if (const int code = recordEntry(src, e, out); code != kOk)
            return code;
    }
    // Waits until after the loop because RowsPerStrip may be recorded before ImageLength. -1 means
    // that no RowsPerStrip was given.
    if (out.rowsPerStrip != -1 && out.height >= 0 && out.rowsPerStrip > out.height)
        return kBadFile;
    if (out.rowsPerStrip > 32767 || out.rowsPerStrip == 0)
        return kBadFile;
    return kOk;
}

// Turns the recorded offsets and counts into d.strips; call it after ParseDirectory. Pixels that
// lie in one run become a single strip with byte count 0, even if the file divides them. Otherwise
// each strip is listed with its own offset and count.
int LoadStrips(ByteSource& src, Directory& d)
{
    d.strips.clear();
    if (d.stripOffsetsCount == 0)
        return kFieldMissing;
    // One offset with several byte counts also goes this way, and is then refused because the
    // numbers differ.
    const bool table = d.stripOffsetsCount > 1 || d.severalStrips;
    if (!table) {
        d.strips.push_back({d.stripOffsets, 0});
        return kOk;
    }
    if (d.stripOffsetsCount != d.stripCountsCount)
        return kBadFile;
    // The limit comes before the tables are read, so a huge count in the file cannot cause a huge
    // allocation.
    if (d.stripOffsetsCount > static_cast<std::uint32_t>(kMaxStrips))
        return kBadFile;
    const std::uint32_t n = d.stripOffsetsCount;
    auto readTable = [&](std::uint32_t position, int type, std::vector<std::uint32_t>& values) {
        // Whatever is not SHORT is LONG here, since recordEntry refuses other types for both
        // tables.
        const std::uint32_t size = type == kShort ? 2 : 4;
        std::vector<std::uint8_t> raw(n * size);
        if (src.ReadAt(position, raw.data(), n * size) != 0)
            return static_cast<int>(kSysErr);
        values.resize(n);
        for (std::uint32_t i = 0; i < n; ++i)
            values[i] = size == 2 ? le16(&raw[2 * i]) : le32(&raw[4 * i]);
        return static_cast<int>(kOk);
    };
    std::vector<std::uint32_t> offsets, counts;
    if (int code = readTable(d.stripOffsets, d.stripOffsetsType, offsets); code != kOk)
        return code;
    if (int code = readTable(d.stripCounts, d.stripCountsType, counts); code != kOk)
        return code;
    bool contiguous = true;
    // Each strip must begin where the one before it ends: offsets 428 and 1428 with a first count
    // of 1000 are one run. The sum is made in 64 bits so that it cannot wrap round to a match.
    for (std::uint32_t i = 1; i < n && contiguous; ++i)
        contiguous = std::uint64_t{offsets[i - 1]} + counts[i - 1] == offsets[i];
    if (contiguous) {
        d.strips.push_back({offsets[0], 0});
        return kOk;
    }
    // Separate strips: RowsPerStrip rows each, and enough of them.
    const std::int64_t rows = d.rowsPerStrip > 0 ? d.rowsPerStrip : d.height;
    // Rounds the number of strips needed upwards: 100 rows at 16 per strip need 7, so 6 are
    // refused. More than needed is accepted.
    if (rows <= 0 || (d.height + rows - 1) / rows > n)
        return kBadFile;
    for (std::uint32_t i = 0; i < n; ++i)
        d.strips.push_back({offsets[i], counts[i]});
    return kOk;
}

int ReadColorMap(ByteSource& src, const Directory& d, std::uint8_t rgb[768])
{
    // A palette is 256 entries for each of three colours, so 768 SHORTs.
    if (d.colorMapCount != 768 || d.colorMapType != kShort || d.colorMapPosition == 0)
        return kBadFile;
    std::uint8_t raw[1536];
    if (src.ReadAt(d.colorMapPosition, raw, sizeof raw) != 0)
        return kSampleSize;
    for (int i = 0; i < 768; ++i)
        rgb[i] = raw[2 * i + 1];
    return kOk;
}

// Both grey senses, 0 and 1, count alike. Any depth other than 8 is called bilevel, so a 4-bit
// grey file lands there and DosCheck then refuses it with kSampleSize.
int DosKindOf(const Directory& d)
{
    switch (d.photometric) {
    case 0:
    case 1: return d.bitsPerSample[0] == 8 ? kDosGrey : kDosBilevel;
    case 2: return kDosRGB;
    case 3: return kDosPalette;
    default: return kDosUnsupported;
    }
}

// The first rule that fails gives the code, so the order of the tests decides what is reported for
// a file with several problems.
int DosCheck(const Directory& d)
{
    const int kind = DosKindOf(d);
    if (kind == kDosUnsupported)
        return kUnsupported;
    if (d.newSubfileType != 0 || d.subfileType != 1)
        return kBadSubFile;
    if (d.compression != 1)
        return kBadCompression;
    if (kind == kDosBilevel && d.bitsPerSample[0] != 1)
        return kSampleSize;
    if (d.fillOrder != 1)
        return kBitsOrdering;
    if (d.orientation != 1)
        return kBadOrientation;
    // A palette image passes whatever its samples per pixel say.
    if (d.samplesPerPixel != (kind == kDosRGB ? 3 : 1) && kind != kDosPalette)
        return kBadSamplesPerPix;
    // An offset of 0 to 3 would point into the byte order mark and version at the start of the
    // file.
    if (d.stripOffsetsCount == 0 || d.stripOffsets <= 3)
        return kFieldMissing;
    if (d.width < 0 || d.height < 0)
        return kFieldMissing;
    if (d.severalStrips && d.stripOffsetsCount != d.stripCountsCount)
        return kBadFile;
    return kOk;
}

// Gives the index of the smallest frame that holds the picture in both directions, or -1 if none
// does. 100 x 50 is too wide for 92 x 68 and gets 1; 184 x 137 is one row too high for that frame
// and gets 2.
int DosSizeClass(int width, int height)
{
    static const int frames[4][2] = {{92, 68}, {184, 136}, {368, 272}, {736, 544}};
    for (int c = 0; c < 4; ++c)
        if (width <= frames[c][0] && height <= frames[c][1])
            return c;
    return -1;
}

// --- writing --------------------------------------------------------------

LayoutInfo LayoutOf(Layout layout)
{
    switch (layout) {
    case Layout::RGB: return {180, 378};
    case Layout::Palette: return {1710, 1908};
    case Layout::Grey:
    case Layout::Bilevel: break;
    }
    return {230, 428};
}

std::uint32_t StoredRowBytes(Layout layout, int width)
{
    const auto w = static_cast<std::uint32_t>(width);
    switch (layout) {
    case Layout::RGB: return 3 * w;
    // Eight pixels to a byte, rounded up: a row of 10 takes 2 bytes.
    case Layout::Bilevel: return (w + 7) / 8;
    case Layout::Grey:
    case Layout::Palette: break;
    }
    return w;
}

namespace {

// Writes numbers and texts into the buffer at given offsets, in either byte order. It refers to
// the caller's vector and does not check offsets, so the vector must already have its full size.
class Out {
public:
    Out(std::vector<std::uint8_t>& bytes, bool motorola) : b_(bytes), mm_(motorola) {}
    void put16(std::uint32_t at, std::uint32_t v)
    {
        // 42 is stored as 2A 00 in Intel order and 00 2A in Motorola order.
        b_[at + (mm_ ? 1 : 0)] = static_cast<std::uint8_t>(v);
        b_[at + (mm_ ? 0 : 1)] = static_cast<std::uint8_t>(v >> 8);
    }
    void put32(std::uint32_t at, std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b_[at + (mm_ ? 3 - i : i)] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    void text(std::uint32_t at, const std::string& s, std::uint32_t field)
    {
        // Copies at most field - 1 bytes. The terminating zero is not written; it is there because
        // the buffer starts out zeroed.
        std::memcpy(&b_[at], s.data(), std::min<std::size_t>(s.size(), field - 1));
    }
    void rational(std::uint32_t at, std::uint32_t num) { put32(at, num), put32(at + 4, 1); }
    // One directory entry; SHORT values go left-justified in the field.
    void entry(std::uint32_t& at, int tag, int type, std::uint32_t count, std::uint32_t value)
    {
        put16(at, static_cast<std::uint32_t>(tag));
        put16(at + 2, static_cast<std::uint32_t>(type));
        put32(at + 4, count);
        // In Motorola order put32 would place a SHORT in the last two bytes of the field, where a
        // reader does not look for it.
        if (type == kShort && count == 1)
            put16(at + 8, value);
        else
            put32(at + 8, value);
        // Moves the caller's position on, so successive calls lay the entries out one after
        // another.
        at += 12;
    }

private:
    std::vector<std::uint8_t>& b_;
    bool mm_;
};

struct TextFields {
    std::uint32_t make, model, date, artist;
};

}  // namespace

// Returns the bytes from the start of the file up to the first pixel. The values come first at
// fixed offsets, then the directory that points at them. Row data must follow directly, because
// StripOffsets names the end of this block.
std::vector<std::uint8_t> BuildPreamble(const WriteParams& p)
{
    const LayoutInfo info = LayoutOf(p.layout);
    std::vector<std::uint8_t> b(info.firstPixel, 0);
    Out o(b, p.motorola);
    b[0] = b[1] = p.motorola ? 'M' : 'I';
    o.put16(2, 42);
    o.put32(4, info.ifdOffset);

    const auto res = static_cast<std::uint32_t>(p.resolution);
    const std::string make = "Kervane";
    const std::string date = "91:01:01 00:00:00";
    const std::string artist = p.artist.substr(0, 25);
    const auto w = static_cast<std::uint32_t>(p.width);
    const auto h = static_cast<std::uint32_t>(p.height);
    std::string model;
    std::uint32_t xres = 0, yres = 0;
    TextFields t{};
    switch (p.layout) {
    case Layout::RGB:
        // BitsPerSample for three channels takes 6 bytes at 8 to 13, and the resolution starts at
        // 14. The fields follow without gaps: artist at 154 plus 26 bytes ends at 180, where the
        // directory begins.
        o.put16(8, 8), o.put16(10, 8), o.put16(12, 8);
        xres = 14, yres = 22;
        o.text(30, "Kervane TIFF", 40);
        t = {70, 96, 132, 154};
        model = make + " " + p.version;
        break;
    case Layout::Grey:
    case Layout::Bilevel:
        xres = 8, yres = 16;
        o.rational(24, 0), o.rational(32, 0);
        o.text(40, "Image filename", 40);
        o.text(80, make, 40);
        t = {120, 146, 182, 204};
        model = p.version;
        break;
    case Layout::Palette:
        xres = 8, yres = 16;
        o.text(24, "Kervane TIFF", 40);
        t = {64, 90, 126, 148};
        model = p.version;
        // A given colorMap must hold 768 values. Without one, each colour gets a ramp: entry 255
        // is 65280, whose high byte is 255 again. The table ends at 174 + 1536 = 1710, the
        // directory's offset.
        for (std::uint32_t i = 0; i < 768; ++i)
            o.put16(174 + 2 * i, p.colorMap ? p.colorMap[i] : (i % 256) * 256);
        break;
    }
    o.rational(xres, res);
    o.rational(yres, res);
    o.text(t.make, make, 26);
    o.text(t.model, model, 36);
    o.text(t.date, date, 22);
    o.text(t.artist, artist, 26);
    // The count of a text includes its terminating zero and is capped at the field size, matching
    // what text() stored.
    const auto len = [](const std::string& s, std::size_t field) {
        return static_cast<std::uint32_t>(std::min(s.size(), field - 1) + 1);
    };

    // A text of up to 4 bytes (the grey Model "1.0") must sit in the entry
    // itself, or readers take the offset's bytes for the text; the value
    // area keeps its copy either way.
    auto textEntry = [&](std::uint32_t& entryAt, int tag, const std::string& s, std::uint32_t offset,
                         std::size_t field) {
        const std::uint32_t count = len(s, field);
        std::uint32_t value = offset;
        if (count <= 4) {
            value = 0;
            // For "1.0" the value is 0x00302E31 in Intel order and 0x312E3000 in Motorola order;
            // put32 then writes the bytes 31 2E 30 00 in both cases. An empty text has count 1 and
            // value 0.
            for (std::uint32_t i = 0; i + 1 < count; ++i)
                value |= std::uint32_t{static_cast<std::uint8_t>(s[i])} << (p.motorola ? 24 - 8 * i : 8 * i);
        }
        o.entry(entryAt, tag, kAscii, count, value);
    };

    std::uint32_t at = info.ifdOffset + 2;
    // Every layout must write exactly 16 entries. The conditions below balance out: the grey
    // layouts add Compression, DocumentName and two positions, while the others add three strip
    // and sample entries plus PlanarConfiguration or ColorMap. TIFF also wants the tags in
    // ascending order, so a new entry has to go in its place.
    o.put16(info.ifdOffset, 16);
    o.entry(at, kSubfileType, kShort, 1, 1);
    o.entry(at, kImageWidth, kShort, 1, w);
    o.entry(at, kImageLength, kShort, 1, h);
    const bool grey = p.layout == Layout::Grey || p.layout == Layout::Bilevel;
    switch (p.layout) {
    // Three SHORTs do not fit in the entry, so the 8 here is the offset of the values written
    // above; in the default case 8 is the depth itself.
    case Layout::RGB: o.entry(at, kBitsPerSample, kShort, 3, 8); break;
    case Layout::Bilevel: o.entry(at, kBitsPerSample, kShort, 1, 1); break;
    default: o.entry(at, kBitsPerSample, kShort, 1, 8); break;
    }
    if (grey)
        o.entry(at, kCompression, kShort, 1, 1);
    o.entry(at, kPhotometricTag, kShort, 1, p.layout == Layout::RGB ? 2 : p.layout == Layout::Palette ? 3 : 1);
    // The 14 letters written at offset 40 and their terminating zero.
    if (grey)
        o.entry(at, kDocumentName, kAscii, 15, 40);
    textEntry(at, kMake, make, t.make, 26);
    textEntry(at, kModel, model, t.model, 36);
    o.entry(at, kStripOffsets, kLong, 1, info.firstPixel);
    if (!grey) {
        const std::uint32_t spp = p.layout == Layout::RGB ? 3 : 1;
        o.entry(at, kSamplesPerPixel, kShort, 1, spp);
        // All rows are in one strip, so the byte count covers the whole picture: 100 x 50 in RGB
        // gives 15000.
        o.entry(at, kRowsPerStrip, kLong, 1, h);
        o.entry(at, kStripByteCounts, kLong, 1, w * h * spp);
    }
    o.entry(at, kXResolution, kRational, 1, xres);
    o.entry(at, kYResolution, kRational, 1, yres);
    if (p.layout == Layout::RGB)
        o.entry(at, kPlanarConfiguration, kShort, 1, 1);
    if (grey) {
        // 24 and 32 are the offsets of the two zero rationals written for the grey layouts.
        o.entry(at, kXPosition, kRational, 1, 24);
        o.entry(at, kYPosition, kRational, 1, 32);
    }
    textEntry(at, kDateTime, date, t.date, 22);
    textEntry(at, kArtist, artist, t.artist, 26);
    if (p.layout == Layout::Palette)
        o.entry(at, kColorMap, kShort, 768, 174);
    // These four bytes end exactly at firstPixel: for grey, 230 + 2 + 192 + 4 = 428.
    o.put32(at, 0);  // no next directory
    return b;
}

}  // namespace orv::formats::tiff
