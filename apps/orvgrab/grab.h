// orvgrab's work: bring up the card and the source, find the pictures on the
// disk, digitize each into an image object and save it as a TIFF file named
// by track and photo date, with one line per picture in index.tsv.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "card/source/source.h"

namespace orv::card {
class Card;
}
namespace orv::digitize {
class Digitizer;
}
namespace orv::imagemem {
class CImageMemory;
}

namespace orv::grab {

// Exit statuses besides 0 (every picture saved) and the configuration's 2.
inline constexpr int kExitSomeFailed = 1;
inline constexpr int kExitNoCard = 3;
inline constexpr int kExitNoSource = 4;
inline constexpr int kExitOutput = 5;

struct Options {
    std::optional<int> track;  // one track, or every picture when empty
    int code = 1;              // 1 full, 2 half, 4 quarter
    bool mono = false;
    bool multiGrab = false;
    std::filesystem::path out;
};

struct Entry {
    int track = 0;  // 0 for a live picture
    int mode = 0;
    int32_t date = 0;
    std::string file;
};

// "track07-08_1994-05-21_1230.tif" for a dated frame on tracks 7 and 8,
// "track12.tif" for an undated field, "live.tif" for track 0.
std::string fileName(const source::TrackInfoRecord& info);
// "1994-05-21 12:30", or "-" without a date.
std::string dateText(int32_t date);

class Grabber {
public:
    // `kind` and `film` are the source the run starts with; detection may
    // replace it. Progress lines go to `progress`, problems to `errors`.
    Grabber(card::Card& card, clock::Clock& clock, digitize::Digitizer& digitizer, imagemem::CImageMemory& memory,
            std::ostream& progress, std::ostream& errors);
    ~Grabber();

    int run(const Options& options, int kind, bool film);
    const std::vector<Entry>& entries() const { return entries_; }
    const std::vector<int>& failedTracks() const { return failed_; }
    source::CSource* source() { return source_.get(); }

private:
    bool openCard();
    bool findSource(int kind, bool film);
    bool waitForVideo(uint32_t ms);
    // Moves to a track and archives it; false when it failed (reported).
    bool grabTrack(int track);
    // Archives the picture the source plays now, as `info` says.
    bool grabCurrent(const source::TrackInfoRecord& info);
    bool grabAllKeypad();
    bool grabAllCounted();
    bool grabAllNumbered();
    bool saveImage(const source::TrackInfoRecord& info);
    bool writeIndex();
    void fail(int track, const std::string& why);
    bool picturePresent();

    card::Card& card_;
    clock::Clock& clock_;
    digitize::Digitizer& digitizer_;
    imagemem::CImageMemory& memory_;
    std::ostream& progress_;
    std::ostream& errors_;
    source::SourcePrefs prefs_;
    source::SourceUi ui_;
    source::SourceContext ctx_;
    std::unique_ptr<source::CSource> source_;
    Options options_;
    std::vector<Entry> entries_;
    std::vector<int> failed_;
};

}  // namespace orv::grab
