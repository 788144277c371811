// The simulated VF disk and its image file (.svd; format in docs/sim-disk.md).
//
// 50 tracks, each empty, a field, or one half of a frame. Every recorded
// track holds one field of the analogue picture at the recording frame size
// of the disk's standard, and the photo date of its picture.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "sim/video.h"

namespace orv::sim {

inline constexpr int kTracks = 50;

enum class TrackMode : uint8_t { Empty = 0, Field = 1, FrameFirst = 2, FrameSecond = 3 };

struct Track {
    TrackMode mode = TrackMode::Empty;
    int64_t date = 0;  // seconds since 1970, local time; 0 = none
    Field field;       // empty when the track is empty
};

class DiskError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Disk {
public:
    explicit Disk(Standard standard = Standard::Pal);

    Standard standard() const { return standard_; }
    bool writeProtected() const { return protected_; }
    void setWriteProtected(bool on) { protected_ = on; }

    // Tracks are numbered 1 to 50.
    const Track& track(int n) const { return tracks_.at(n - 1); }
    // 1-based number of the last recorded track, 0 when the disk is blank.
    int lastRecorded() const;
    // The frame a track plays: a field in both fields, a frame's two halves
    // interleaved, black for an empty track.
    Frame play(int n) const;

    void recordField(int n, const Frame& picture, int64_t date);
    // A frame takes tracks n and n+1 (n at most 49).
    void recordFrame(int n, const Frame& picture, int64_t date);
    void erase(int n);  // a frame half erases the whole frame

    // Reads a disk image file; throws DiskError naming the file and the fault.
    static Disk load(const std::filesystem::path& path);
    // Writes through a temporary file and a rename, so a crash leaves either
    // the old or the new file. Creates missing parent folders.
    void save(const std::filesystem::path& path) const;

private:
    Standard standard_;
    bool protected_ = false;
    std::array<Track, kTracks> tracks_{};
};

}  // namespace orv::sim
