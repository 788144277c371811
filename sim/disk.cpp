/*
 * Holds the tracks of a disk in memory and converts them to and from one little-endian image file.
 * The file is a header, 50 fixed-size track records, the fields of the recorded tracks in track
 * order, and a CRC-32 of everything before it. save builds all of this in one buffer before it
 * touches the file system; load checks the bytes step by step and throws at the first fault, so a
 * caller gets a complete disk or none. Both rely on the same offsets.
 */
#include "sim/disk.h"

#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace orv::sim {
namespace {

constexpr char kMagic[8] = {'O', 'R', 'V', 'S', 'V', 'D', '\x1a', '\0'};
constexpr uint16_t kVersion = 1;
// Header offsets: 0 magic, 8 version, 10 standard, 12 width, 14 field height, 16 write protection;
// the rest stays zero. A record has its mode at 0 and its date at 8. Field data thus starts at 32
// + 16 * 50 = 832.
constexpr size_t kHeaderBytes = 32;
constexpr size_t kRecordBytes = 16;

uint32_t crc32(const uint8_t* p, size_t n, uint32_t crc = 0)
{
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    // Inverting on entry and exit lets a caller pass an earlier result as crc to continue over a
    // second block.
    crc = ~crc;
    for (size_t i = 0; i < n; ++i)
        crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void put16(std::vector<uint8_t>& b, size_t at, uint16_t v)
{
    b[at] = v & 0xFF;
    b[at + 1] = v >> 8;
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = (v >> (8 * i)) & 0xFF;
}
void put64(std::vector<uint8_t>& b, size_t at, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        b[at + i] = (v >> (8 * i)) & 0xFF;
}
// Takes at most 4 bytes, since v has 32 bits, and does no bounds check: load tests the file's
// length first.
uint32_t get(const std::vector<uint8_t>& b, size_t at, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= uint32_t{b[at + i]} << (8 * i);
    return v;
}
uint64_t get64(const std::vector<uint8_t>& b, size_t at)
{
    return uint64_t{get(b, at, 4)} | uint64_t{get(b, at + 4, 4)} << 32;
}

}  // namespace

Disk::Disk(Standard standard) : standard_(standard) {}

int Disk::lastRecorded() const
{
    for (int n = kTracks; n >= 1; --n)
        if (tracks_[n - 1].mode != TrackMode::Empty)
            return n;
    return 0;
}

Frame Disk::play(int n) const
{
    const VideoTiming& t = timing(standard_);
    if (n < 1 || n > kTracks || track(n).mode == TrackMode::Empty)
        return Frame(t.width, t.height);
    const Track& tr = track(n);
    if (tr.mode == TrackMode::FrameFirst && n < kTracks && track(n + 1).mode == TrackMode::FrameSecond)
        return frameOf(tr.field, track(n + 1).field);
    // Also reached for a second half: with a frame on tracks 3 and 4, play(4) shows track 4's
    // field twice, not the whole frame.
    return frameOf(tr.field, tr.field);
}

void Disk::recordField(int n, const Frame& picture, int64_t date)
{
    Track& t = tracks_.at(n - 1);
    t.mode = TrackMode::Field;
    t.date = date;
    t.field = fieldOf(picture, 0);
}

void Disk::recordFrame(int n, const Frame& picture, int64_t date)
{
    // n = 49 is the highest that fits, filling indexes 48 and 49; the test must come before the
    // unchecked indexing below.
    if (n < 1 || n >= kTracks)
        throw DiskError("a frame needs two tracks: track " + std::to_string(n) + " is the last one");
    tracks_[n - 1] = {TrackMode::FrameFirst, date, fieldOf(picture, 0)};
    tracks_[n] = {TrackMode::FrameSecond, date, fieldOf(picture, 1)};
}

void Disk::erase(int n)
{
    // The partner is cleared first, while t still holds the mode that tells where it is. With a
    // frame on tracks 3 and 4, erase(4) clears index 2, then index 3.
    Track& t = tracks_.at(n - 1);
    if (t.mode == TrackMode::FrameFirst && n < kTracks)
        tracks_[n] = {};
    if (t.mode == TrackMode::FrameSecond && n > 1)
        tracks_[n - 2] = {};
    t = {};
}

void Disk::save(const std::filesystem::path& path) const
{
    const VideoTiming& vt = timing(standard_);
    const size_t fieldBytes = static_cast<size_t>(vt.width) * (vt.height / 2) * 3;
    std::vector<uint8_t> b(kHeaderBytes + kRecordBytes * kTracks, 0);
    std::memcpy(b.data(), kMagic, 8);
    put16(b, 8, kVersion);
    put16(b, 10, standard_ == Standard::Pal ? 0 : 1);
    put16(b, 12, static_cast<uint16_t>(vt.width));
    put16(b, 14, static_cast<uint16_t>(vt.height / 2));
    b[16] = protected_ ? 1 : 0;
    for (int i = 0; i < kTracks; ++i) {
        const size_t at = kHeaderBytes + kRecordBytes * i;
        b[at] = static_cast<uint8_t>(tracks_[i].mode);
        put64(b, at + 8, static_cast<uint64_t>(tracks_[i].date));
    }
    for (const Track& t : tracks_) {
        if (t.mode == TrackMode::Empty)
            continue;
        // The file stores no field lengths, so load could not find the next track if one had
        // another size.
        if (t.field.rgb.size() != fieldBytes)
            throw DiskError("internal: a track's field has the wrong size");
        b.insert(b.end(), t.field.rgb.begin(), t.field.rgb.end());
    }
    const size_t at = b.size();
    b.resize(at + 4);
    put32(b, at, crc32(b.data(), at));

    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path());
    auto tmp = path;
    tmp += ".tmp";
    {
        // flush brings write errors out before the check, and the block closes the file before it
        // is renamed.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
        out.flush();
        if (!out)
            throw DiskError(path.string() + ": cannot write the disk image");
    }
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    if (ec) {
        std::filesystem::remove(tmp, ec);
        throw DiskError(path.string() + ": cannot replace the disk image");
    }
}

Disk Disk::load(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw DiskError(path.string() + ": cannot open the disk image");
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto refuse = [&](const std::string& why) { return DiskError(path.string() + ": not a usable disk image: " + why); };
    // At least 836 bytes are needed; the length is tested first, so that memcmp and the
    // fixed-offset reads below stay inside the buffer.
    if (b.size() < kHeaderBytes + kRecordBytes * kTracks + 4 || std::memcmp(b.data(), kMagic, 8) != 0)
        throw refuse("no disk image header");
    if (get(b, 8, 2) != kVersion)
        throw refuse("unknown format version " + std::to_string(get(b, 8, 2)));
    const uint32_t stdCode = get(b, 10, 2);
    if (stdCode > 1)
        throw refuse("unknown video standard");
    Disk d(stdCode == 0 ? Standard::Pal : Standard::Ntsc);
    const VideoTiming& vt = timing(d.standard_);
    if (get(b, 12, 2) != static_cast<uint32_t>(vt.width) || get(b, 14, 2) != static_cast<uint32_t>(vt.height / 2))
        throw refuse("field size does not match its standard");
    const size_t body = b.size() - 4;
    // Comes after the version and size checks, so a file of another version is reported as that
    // and not as damaged.
    if (crc32(b.data(), body) != get(b, body, 4))
        throw refuse("checksum mismatch (damaged file)");
    d.protected_ = b[16] != 0;
    const size_t fieldBytes = static_cast<size_t>(vt.width) * (vt.height / 2) * 3;
    size_t at = kHeaderBytes + kRecordBytes * kTracks;
    for (int i = 0; i < kTracks; ++i) {
        const size_t r = kHeaderBytes + kRecordBytes * i;
        if (b[r] > 3)
            throw refuse("track " + std::to_string(i + 1) + " has an unknown mode");
        Track& t = d.tracks_[i];
        t.mode = static_cast<TrackMode>(b[r]);
        t.date = static_cast<int64_t>(get64(b, r + 8));
        if (t.mode == TrackMode::Empty)
            continue;
        // The subtraction cannot wrap: at starts at 832, body is at least that, and at grows only
        // after this test.
        if (body - at < fieldBytes)
            throw refuse("track data cut short");
        t.field = {vt.width, vt.height / 2, std::vector<uint8_t>(b.begin() + at, b.begin() + at + fieldBytes)};
        at += fieldBytes;
    }
    if (at != body)
        throw refuse("unexpected data after the last track");
    // Needs a second pass because a first half is judged by the track after it. FrameFirst on
    // track 50 is refused, having no track 51.
    for (int i = 0; i < kTracks; ++i) {
        const TrackMode m = d.tracks_[i].mode;
        const bool firstOk = i + 1 < kTracks && d.tracks_[i + 1].mode == TrackMode::FrameSecond;
        const bool secondOk = i > 0 && d.tracks_[i - 1].mode == TrackMode::FrameFirst;
        if ((m == TrackMode::FrameFirst && !firstOk) || (m == TrackMode::FrameSecond && !secondOk))
            throw refuse("track " + std::to_string(i + 1) + " is half of a frame without its other half");
    }
    return d;
}

}  // namespace orv::sim
