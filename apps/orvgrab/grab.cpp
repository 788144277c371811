/*
 * Copies pictures from a camera or disk source through the digitizer card into TIFF files, with a
 * tab-separated index. run() sets the order: output directory, card, source, pictures, index, and
 * stops early when one of the first three fails. The kind of source decides how the disk is
 * walked: by step key, by counting or by track number. Picture failures are collected by fail()
 * and the walk goes on, while a SourceError that leaves a walk ends the run after writing the
 * index of what was saved so far.
 */
#include "apps/orvgrab/grab.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <set>

#include "card/card.h"
#include "card/digitize/digitizer.h"
#include "card/source/create_source.h"
#include "card/source/tk400.h"
#include "clock/clock.h"
#include "formats/image_io.h"
#include "imagemem/image_memory.h"
#include "imagemem/virtual_image.h"

namespace orv::grab {
namespace {

constexpr uint32_t kVideoWaitMs = 15000;
constexpr uint32_t kReadyWaitMs = 20000;
// Each round tries one kind of source; the limit ends a search in which every source reports a
// different one.
constexpr int kDetectRounds = 4;
constexpr int kTracks = 50;

const char* modeText(int mode)
{
    switch (mode) {
    case source::kModeFrame: return "frame";
    case source::kModeField: return "field";
    default: return "live";
    }
}

const char* kindText(int kind)
{
    switch (kind) {
    case source::kKindTK900: return "TK-900";
    case source::kKindTK400: return "TK-400";
    case source::kKindPV700: return "PV-700";
    default: return "Desk Imager";
    }
}

bool civilTime(int32_t date, std::tm& tm)
{
    // Photo dates count local time from 1970 without a zone: read them as UTC.
    const std::time_t t = date;
    return gmtime_r(&t, &tm) != nullptr;
}

std::string errorText(int code)
{
    switch (code) {
    case digitize::kNoMultiGrabMemory: return "not enough memory for multi-grab averaging";
    case digitize::kAlertDigitizeError: return "Error while digitizing.";
    case source::kErrTrackInfo: return "the track information could not be read";
    case source::kErrVideoLost: return "the source lost its video";
    case source::kErrNotReady: return "the source did not become ready";
    case card::kNotAccepted: return "the source did not accept a command";
    default: return "error " + std::to_string(code);
    }
}

}  // namespace

std::string dateText(int32_t date)
{
    std::tm tm{};
    if (date == 0 || !civilTime(date, tm))
        return "-";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min);
    return buf;
}

// A field on track 7 gives track07 and a frame there track07-08, since a frame takes two tracks;
// on track 50 no second one is left to name. The date follows if there is one, its time without
// the colon that dateText writes.
std::string fileName(const source::TrackInfoRecord& info)
{
    if (info.track <= 0)
        return "live.tif";
    char buf[96];
    int n = info.mode == source::kModeFrame && info.track < kTracks
                ? std::snprintf(buf, sizeof buf, "track%02d-%02d", info.track, info.track + 1)
                : std::snprintf(buf, sizeof buf, "track%02d", info.track);
    std::tm tm{};
    if (info.date != 0 && civilTime(info.date, tm))
        n += std::snprintf(buf + n, sizeof buf - static_cast<size_t>(n), "_%04d-%02d-%02d_%02d%02d",
                           tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min);
    return std::string(buf, static_cast<size_t>(n)) + ".tif";
}

// Card, digitizer and streams are borrowed, so the caller must keep them alive as long as the
// Grabber. ctx_ hands the sources this object's own prefs_, which is how a source can change the
// kind findSource tries next.
Grabber::Grabber(card::Card& card, clock::Clock& clock, digitize::Digitizer& digitizer,
                 imagemem::CImageMemory& memory, std::ostream& progress, std::ostream& errors)
    : card_(card), clock_(clock), digitizer_(digitizer), memory_(memory), progress_(progress), errors_(errors),
      ctx_{clock, prefs_, ui_, &card, &digitizer}
{
}

Grabber::~Grabber() = default;

bool Grabber::openCard()
{
    if (card_.init() != 0) {
        char base[8];
        std::snprintf(base, sizeof base, "%Xh", card_.base());
        errors_ << "orvgrab: the digitizer card does not answer at " << base << "\n";
        return false;
    }
    // The opening loads nothing new: it copies the levels and line lengths.
    card_.setVideoStandard(card_.isPal() ? 128 : 129);
    // Done once per run, after the video standard is set and before the first picture.
    digitizer_.allocateLineBuffers();
    return true;
}

// Polls about every 10 ms until video appears or ms have passed, so 15000 allows some 1500 tries.
// Tick runs in each pass to let the source work, and Wake goes only to a source that has power.
bool Grabber::waitForVideo(uint32_t ms)
{
    const uint32_t start = clock_.tickCountMs();
    while (clock_.tickCountMs() - start < ms) {
        source_->Tick();
        if (source_->HasVideo())
            return true;
        if (source_->HasPower() && source_->NeedsWake())
            source_->Wake();
        clock_.waitMicros(10'000);
    }
    return false;
}

// Tries the kind asked for and, if the source reports a change, the kind then found in
// prefs_.sourceKind, for up to four rounds. On true source_ is ready for the walks; on false an
// error has been reported.
bool Grabber::findSource(int kind, bool film)
{
    prefs_.sourceKind = kind;
    for (int round = 0; round < kDetectRounds; ++round) {
        source::createSource(source_, ctx_, prefs_.sourceKind, film, false);
        if (!source_) {
            errors_ << "orvgrab: out of memory\n";
            return false;
        }
        if (!waitForVideo(kVideoWaitMs)) {
            errors_ << "orvgrab: the " << kindText(prefs_.sourceKind) << " does not answer: no video"
                    << (source_->HasPower() ? "" : " and no power from the card") << "\n";
            return false;
        }
        // The TK-400 is ready only once its count starts at track 1.
        if (source_->Identity() == source::SOURCE_ID_TK400)
            source_->ResetDisk();
        const uint32_t start = clock_.tickCountMs();
        bool ready = false;
        // Ends on a changed kind, on readiness or after 20 seconds; the tests below tell the three
        // apart.
        while (!source_->IsChanged() && clock_.tickCountMs() - start < kReadyWaitMs) {
            source_->HasVideo();
            source_->Tick();
            if ((ready = source_->IsReady()))
                break;
            clock_.waitMicros(10'000);
        }
        if (ready && !source_->IsChanged())
            return true;
        if (!source_->IsChanged()) {
            errors_ << "orvgrab: the " << kindText(prefs_.sourceKind) << " does not answer\n";
            return false;
        }
        progress_ << "found a " << kindText(prefs_.sourceKind) << "\n";
        // The film option belonged to the kind asked for, not to the one found.
        film = false;
    }
    errors_ << "orvgrab: the attached source could not be identified\n";
    return false;
}

// Reports to both streams and notes the track, which makes a run that gets to its end return
// kExitSomeFailed. It does not throw, so callers decide whether to go on.
void Grabber::fail(int track, const std::string& why)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", track);
    progress_ << "track " << buf << ": failed: " << why << "\n";
    errors_ << "orvgrab: track " << buf << ": " << why << "\n";
    failed_.push_back(track);
}

// Any result but 1 counts as no picture.
bool Grabber::picturePresent() { return card_.lineTest() == 1; }

bool Grabber::saveImage(const source::TrackInfoRecord& info)
{
    const card::Geometry& g = card_.geometry();
    // Code 1 is full size, 2 half, and other values a quarter.
    const card::Size size = options_.code == 1 ? g.full : options_.code == 2 ? g.half : g.quarter;
    int error = 0;
    auto image = imagemem::CVirtualImage::NewImage(memory_, size.width, size.height,
                                                   options_.mono ? imagemem::IMAGE_GREY8 : imagemem::IMAGE_RGB32, error);
    if (error != 0) {
        fail(info.track, "no image memory (file error " + std::to_string(error) + ")");
        return false;
    }
    digitize::VirtualImageTarget target(*image);
    const int r = digitizer_.digitizeStillWithRetry(target, {options_.code, !options_.mono, false, options_.multiGrab});
    if (r != card::kOk) {
        fail(info.track, errorText(r));
        return false;
    }
    const std::string name = fileName(info);
    auto writer = formats::CreateWriter(formats::kTypeTiff);
    writer->SetFileName(name, options_.out.string());
    if (int w = formats::SaveImageToWriter(*writer, 72, false, *image); w != 0) {
        fail(info.track, "cannot write " + (options_.out / name).string() + " (file error " + std::to_string(w) + ")");
        return false;
    }
    // Added only after the file is written, so the index names no picture that failed.
    entries_.push_back({info.track, info.mode, info.date, name});
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", info.track);
    progress_ << (info.track > 0 ? "track " + std::string(buf) : std::string("live")) << ": " << modeText(info.mode)
              << ", " << dateText(info.date) << " -> " << name << "\n";
    return true;
}

bool Grabber::grabCurrent(const source::TrackInfoRecord& info)
{
    // A blank track is noted but is no failure here, unlike in grabTrack, where that one track was
    // asked for.
    if (!picturePresent()) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%02d", info.track);
        progress_ << "track " << buf << ": blank\n";
        return true;
    }
    return saveImage(info);
}

bool Grabber::grabTrack(int track)
{
    // A SourceError becomes a failed track here, so run() goes on to the index and returns
    // kExitSomeFailed, not kExitNoSource.
    try {
        // For the TK-400 these values are used as they stand: a field without a date, since its
        // track information is not read here.
        source::TrackInfoRecord info{source::kModeField, static_cast<int16_t>(track), 0};
        if (source_->Identity() == source::SOURCE_ID_TK400) {
            // The TK-400 is counted from track 1 on.
            source_->ResetDisk();
            source_->waitReady(false, false);
            source_->GoToTrack(track);
            source_->waitReady(false, false);
        } else {
            source_->GoToTrack(track);
            source_->waitReady(false, false);
            if (int r = source_->TrackInfo(info)) {
                fail(track, errorText(r));
                return false;
            }
            if (info.mode == source::kModeNone) {
                fail(track, "the track is blank");
                return false;
            }
        }
        // Checked after both branches: track information alone does not prove that there is a
        // picture.
        if (!picturePresent()) {
            fail(track, "the track is blank");
            return false;
        }
        return saveImage(info);
    } catch (const source::SourceError& e) {
        fail(track, errorText(e.code()));
        return false;
    }
}

bool Grabber::grabAllKeypad()
{
    // The camera's step key moves from picture to picture and wraps at the
    // end of the recorded part of the disk.
    source_->GoToTrack(1);
    source_->waitReady(false, false);
    source_->SetCurrentTrack(1);
    // Track 1 may be blank; one step should then lead to the first picture. If there is still
    // none, the loop ends in its first pass.
    if (!picturePresent()) {
        source_->StepNext();
        source_->waitReady(false, false);
    }
    std::set<int> done;
    for (int i = 0; i < kTracks; ++i) {
        if (!picturePresent()) {
            progress_ << "no pictures on the disk\n";
            return true;
        }
        source::TrackInfoRecord info;
        if (int r = source_->TrackInfo(info)) {
            fail(source_->currentTrack() + 1, errorText(r));
        } else {
            // A track seen before means the step key has wrapped: with pictures on 1, 4 and 6 the
            // next step gives 1 and the walk ends. The loop count is a second limit in case no
            // track repeats.
            if (done.count(info.track))
                return true;
            done.insert(info.track);
            saveImage(info);
            // Keeps the source's own position on the track just read; the failure report above
            // counts on from it.
            source_->SetCurrentTrack(info.track);
        }
        source_->StepNext();
        source_->waitReady(false, false);
    }
    return true;
}

bool Grabber::grabAllCounted()
{
    auto& tk400 = static_cast<source::CTK400Source&>(*source_);
    tk400.ResetDisk();
    tk400.waitReady(false, false);
    for (;;) {
        source::TrackInfoRecord info;
        tk400.TrackInfo(info);
        grabCurrent(info);
        // Tested before Advance, so track 50 is still grabbed and the count does not go beyond it.
        if (tk400.countedTrack() >= kTracks)
            return true;
        tk400.Advance();
        tk400.waitReady(false, false);
    }
}

bool Grabber::grabAllNumbered()
{
    for (int n = 1; n <= kTracks; ++n) {
        try {
            source_->GoToTrack(n);
            source_->waitReady(false, false);
            source::TrackInfoRecord info;
            if (int r = source_->TrackInfo(info)) {
                fail(n, errorText(r));
                continue;
            }
            if (info.mode == source::kModeNone) {
                char buf[16];
                std::snprintf(buf, sizeof buf, "%02d", n);
                progress_ << "track " << buf << ": blank\n";
                continue;
            }
            saveImage(info);
            // A frame uses two tracks, so its second one is skipped: after a frame on 7 the loop
            // goes on with 9.
            if (info.mode == source::kModeFrame)
                ++n;
        } catch (const source::SourceError& e) {
            fail(n, errorText(e.code()));
        }
    }
    return true;
}

bool Grabber::writeIndex()
{
    std::ofstream index(options_.out / "index.tsv");
    index << "track\tmode\tdate\tfile\n";
    for (const Entry& e : entries_)
        index << e.track << '\t' << modeText(e.mode) << '\t' << dateText(e.date) << '\t' << e.file << '\n';
    // Closing first flushes the last data, so the test below also sees errors from that write.
    index.close();
    if (!index) {
        errors_ << "orvgrab: cannot write " << (options_.out / "index.tsv").string() << "\n";
        return false;
    }
    return true;
}

int Grabber::run(const Options& options, int kind, bool film)
{
    // entries_ and failed_ are not cleared here, so one Grabber serves one run.
    options_ = options;
    std::error_code ec;
    std::filesystem::create_directories(options_.out, ec);
    if (ec) {
        errors_ << "orvgrab: cannot create " << options_.out.string() << ": " << ec.message() << "\n";
        return kExitOutput;
    }
    if (!openCard())
        return kExitNoCard;
    if (!findSource(kind, film))
        return kExitNoSource;

    const uint32_t id = source_->Identity();
    // The first match decides: a desk or film source gives one picture as live.tif even when a
    // track was asked for, and a chosen track comes before a whole walk.
    try {
        if (id == source::SOURCE_ID_DESK || id == source::SOURCE_ID_TK900FILM)
            saveImage({source::kModeNone, 0, 0});
        else if (options_.track)
            grabTrack(*options_.track);
        else if (id == source::SOURCE_ID_TK400)
            grabAllCounted();
        else if (id == source::SOURCE_ID_PV700)
            grabAllNumbered();
        else
            grabAllKeypad();
    } catch (const source::SourceError& e) {
        errors_ << "orvgrab: " << errorText(e.code()) << "\n";
        // Keeps a record of what was saved before the source failed; the result is ignored, as the
        // exit code already reports a failure.
        writeIndex();
        return kExitNoSource;
    }
    if (!writeIndex())
        return kExitOutput;
    source_.reset();
    return failed_.empty() ? 0 : kExitSomeFailed;
}

}  // namespace orv::grab
