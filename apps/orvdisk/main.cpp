// orvdisk: creates, lists and edits the simulated source's disk image files.
//
//   orvdisk create [FILE] [--ntsc] [--sample | --blank] [--force | --if-missing]
//   orvdisk list [FILE]
//   orvdisk export FILE TRACK OUT.ppm
//   orvdisk import FILE TRACK IN.ppm (--field | --frame) [--date "YYYY-MM-DD HH:MM"] [--force]
//   orvdisk protect FILE on|off
//
// FILE defaults to the [source] disk path of the machine configuration.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <ctime>
#include <iostream>

#include "config/config.h"
#include "netpbm.h"
#include "sim/disk.h"
#include "sim/sample.h"

namespace {

using namespace orv;

// Takes the default written in the schema; no configuration file is opened here. The schema stays
// in a local variable because find returns a pointer that is followed on the next line.
std::string defaultDisk()
{
    const config::Schema core = config::Schema::core();
    return std::get<std::string>(core.find("source", "disk")->defaultValue);
}

// A frame fills two tracks, and the second is named differently so that a listing shows which
// tracks belong together.
const char* modeName(sim::TrackMode m)
{
    switch (m) {
    case sim::TrackMode::Field: return "field";
    case sim::TrackMode::FrameFirst: return "frame";
    case sim::TrackMode::FrameSecond: return "frame (second half)";
    default: return "blank";
    }
}

std::string formatDate(int64_t t)
{
    // Zero stands for "no date", which is what import stores without --date. Midnight on 1 January
    // 1970 therefore also prints as "-".
    if (t == 0)
        return "-";
    const std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    // gmtime_r mirrors the timegm in parseDate: with no time zone applied on either side,
    // 1995-06-01 10:30 is listed exactly as it was typed.
    gmtime_r(&tt, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
    return buf;
}

int64_t parseDate(const std::string& s)
{
    std::tm tm{};
    int y = 0, mo = 0, d = 0, h = 0, mi = 0;
    // The count of numbers read tells the forms apart: 3 for a date alone, which leaves the time
    // at 00:00, and 5 with a time. An hour without minutes gives 4 and is refused.
    const int n = std::sscanf(s.c_str(), "%d-%d-%d %d:%d", &y, &mo, &d, &h, &mi);
    if (n != 3 && n != 5)
        throw std::runtime_error("--date " + s + ": expected YYYY-MM-DD or \"YYYY-MM-DD HH:MM\"");
    if (y < 1950 || y > 2035 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59)
        throw std::runtime_error("--date " + s + ": out of range (years 1950 to 2035)");
    // tm counts years from 1900 and months from 0, so June 1995 becomes 95 and 5.
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    // Dates are local wall time counted like seconds since 1970.
    return static_cast<int64_t>(timegm(&tm));
}

// Called before the track number is used to reach into the disk. The message spells out 50, as
// does the one for frames in import, so both texts depend on kTracks staying at that value.
void checkTrack(int track)
{
    if (track < 1 || track > sim::kTracks)
        throw std::runtime_error("TRACK " + std::to_string(track) + ": tracks are 1 to 50");
}

}  // namespace

// Parses the command line, then runs the one subcommand given. create comes first because its file
// need not exist; the others work on a disk loaded into memory. Changes reach the file only
// through save, so an error thrown before that leaves the file as it was. Exceptions end as one
// line on standard error and status 1, while parsing errors leave through the macro before the try
// block.
int main(int argc, char** argv)
{
    CLI::App app{"Creates, lists and edits disk image files of the simulated still-video source"};
    app.require_subcommand(1);
    // One variable serves every subcommand. The default counts for create and list; the others
    // require FILE.
    std::string file = defaultDisk();
    bool ntsc = false, blank = false, sample = false, force = false;
    auto* create = app.add_subcommand("create", "make a new disk image (the sample disk unless --blank)");
    create->add_option("FILE", file, "disk image file")->capture_default_str();
    create->add_flag("--ntsc", ntsc, "an NTSC disk (default PAL)");
    auto* sampleFlag = create->add_flag("--sample", sample, "about 20 generated pictures (the default)");
    // Giving both flags is a parsing error, so --blank can decide alone further down.
    create->add_flag("--blank", blank, "no pictures")->excludes(sampleFlag);
    bool ifMissing = false;
    auto* forceFlag = create->add_flag("--force", force, "replace an existing file");
    create->add_flag("--if-missing", ifMissing, "do nothing when the file exists (for first-run set-up)")
        ->excludes(forceFlag);

    auto* list = app.add_subcommand("list", "print track, mode and date of every recorded track");
    list->add_option("FILE", file, "disk image file")->capture_default_str();

    // Shared by export and import: picture is the output file for the first and the input file for
    // the second.
    int track = 0;
    std::string picture;
    auto* exportCmd = app.add_subcommand("export", "write a track's picture as a PPM file");
    exportCmd->add_option("FILE", file)->required();
    exportCmd->add_option("TRACK", track)->required();
    exportCmd->add_option("OUT", picture, "output .ppm")->required();

    bool field = false, frame = false;
    std::string date;
    auto* importCmd = app.add_subcommand("import", "record a PPM or PGM picture onto a track");
    importCmd->add_option("FILE", file)->required();
    importCmd->add_option("TRACK", track)->required();
    importCmd->add_option("IN", picture, "input .ppm or .pgm")->required();
    auto* fieldFlag = importCmd->add_flag("--field", field, "record a field (one track)");
    auto* frameFlag = importCmd->add_flag("--frame", frame, "record a frame (this track and the next)");
    // This rules out both flags together. Giving neither passes the parser and is caught in the
    // import branch.
    fieldFlag->excludes(frameFlag);
    importCmd->add_option("--date", date, "photo date, \"YYYY-MM-DD HH:MM\"");
    importCmd->add_flag("--force", force, "record over pictures already there");

    std::string state;
    auto* protect = app.add_subcommand("protect", "set or clear the write protection");
    protect->add_option("FILE", file)->required();
    // Since nothing but "on" and "off" gets through, comparing with "on" is enough later.
    protect->add_option("STATE", state)->required()->check(CLI::IsMember({"on", "off"}));

    CLI11_PARSE(app, argc, argv);
    try {
        if (*create) {
            // Must come before the next test, which would turn the existing file into an error.
            // Here it is a quiet success, so a set-up script can run the command repeatedly.
            if (std::filesystem::exists(file) && ifMissing)
                return 0;
            if (std::filesystem::exists(file) && !force)
                throw std::runtime_error(file + ": already exists (use --force to replace it)");
            const auto standard = ntsc ? sim::Standard::Ntsc : sim::Standard::Pal;
            const sim::Disk d = blank ? sim::Disk(standard) : sim::makeSampleDisk(standard);
            d.save(file);
            std::cout << "created " << file << " (" << (ntsc ? "NTSC" : "PAL") << ", "
                      << (blank ? "blank" : "sample pictures") << ")\n";
            return 0;
        }
        sim::Disk d = sim::Disk::load(file);
        if (*list) {
            std::cout << file << ": " << (d.standard() == sim::Standard::Pal ? "PAL" : "NTSC")
                      << (d.writeProtected() ? ", write protected" : "") << "\n";
            for (int n = 1; n <= sim::kTracks; ++n) {
                const sim::Track& t = d.track(n);
                // Hides the blank tracks after the last recorded one but keeps the gaps: with
                // pictures on 1 and 3, track 2 is listed as blank and 4 onwards are left out.
                if (t.mode == sim::TrackMode::Empty && n > d.lastRecorded())
                    continue;
                // The mode starts at column 4 and fills 20 places. The end-to-end test finds its
                // text by these positions.
                std::printf("%2d  %-20s %s\n", n, modeName(t.mode), formatDate(t.date).c_str());
            }
            return 0;
        }
        if (*exportCmd) {
            checkTrack(track);
            if (d.track(track).mode == sim::TrackMode::Empty)
                throw std::runtime_error("track " + std::to_string(track) + " is blank");
            // A frame is played from its first track, so asking for 50 when a frame lies on 49 and
            // 50 plays 49.
            const int first = d.track(track).mode == sim::TrackMode::FrameSecond ? track - 1 : track;
            orvdisk::writePpm(picture, d.play(first));
            return 0;
        }
        if (*importCmd) {
            checkTrack(track);
            if (!field && !frame)
                throw std::runtime_error("import: say --field or --frame");
            // A frame also takes the next track, and this keeps the loop below from asking for
            // track 51.
            if (frame && track == sim::kTracks)
                throw std::runtime_error("a frame needs two tracks: 50 is the last one");
            if (d.writeProtected())
                throw std::runtime_error(file + ": the disk is write protected");
            // Looks at one track for a field and two for a frame. Erasing touches the disk in
            // memory only, so a picture that then cannot be read does not cost the old recording
            // in the file.
            for (int n = track; n <= track + (frame ? 1 : 0); ++n) {
                if (d.track(n).mode == sim::TrackMode::Empty)
                    continue;
                if (!force)
                    throw std::runtime_error("track " + std::to_string(n) + " holds a picture (use --force)");
                d.erase(n);
            }
            const sim::VideoTiming& vt = sim::timing(d.standard());
            // Width and height are scaled separately to the size of the disk's standard, so the
            // picture's proportions are not kept.
            const sim::Frame in = orvdisk::scaled(orvdisk::readNetpbm(picture), vt.width, vt.height);
            const int64_t when = date.empty() ? 0 : parseDate(date);
            if (frame)
                d.recordFrame(track, in, when);
            else
                d.recordField(track, in, when);
            d.save(file);
            return 0;
        }
        if (*protect) {
            // No test for write protection here, unlike import: "off" has to work on a protected
            // disk.
            d.setWriteProtected(state == "on");
            d.save(file);
            return 0;
        }
    } catch (const std::exception& e) {
        std::cerr << "orvdisk: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
