/*
 * Checks command-line flags against one table, turns them into steps and runs the steps on a
 * picture. The flag list, the parser and the CLI11 registration all read that table.
 * ParseBatchStep checks counts and ranges, and MakeOperation relies on this when it indexes a
 * step's values. ApplyBatch builds, runs and destroys one operation per step, with a BatchHost
 * standing in for the window to receive alerts and replaced pictures. A crop is checked against
 * the picture's edge when its step runs, since earlier steps can change the size.
 */
#include "imaging/batch.h"

#include <CLI/CLI.hpp>

#include <charconv>

#include "imaging/geometry_ops.h"
#include "imaging/paint_ops.h"
#include "imaging/tone_ops.h"

namespace orv::imaging {

namespace {

using Kind = BatchStep::Kind;

struct FlagSpec {
    BatchFlag flag;
    Kind kind;
    // Accepted value counts (two for --fill) and the range of each number.
    int count;
    // Equal to count for a flag with a single form. For --fill the pair is 3 and 6, so four
    // numbers are refused.
    int altCount;
    // Inclusive bounds for the flag's numbers; ParseBatchStep adjusts them by position for --crop
    // and --contrast.
    int lo, hi;
};

// Two parsed values add up to 65534 at most, so the edge test in MakeOperation cannot overflow an
// int.
constexpr int kMaxSide = 32767;

const std::vector<FlagSpec>& FlagTable() {
    static const std::vector<FlagSpec> table = {
        {{"rotate-left", "", "rotate by 90 degrees to the left"}, Kind::RotateLeft, 0, 0, 0, 0},
        {{"rotate-right", "", "rotate by 90 degrees to the right"}, Kind::RotateRight, 0, 0, 0, 0},
        {{"mirror", "", "mirror left to right"}, Kind::Mirror, 0, 0, 0, 0},
        {{"crop", "X,Y,W,H", "keep the rectangle of W x H pixels at X,Y"}, Kind::Crop, 4, 4, 0, kMaxSide},
        {{"resize", "W,H", "scale to W x H pixels"}, Kind::Resize, 2, 2, 8, kMaxSide},
        {{"place", "W,H,centre|topleft", "put the picture on a black canvas of W x H"}, Kind::Place, 2, 2, 8, kMaxSide},
        {{"invert", "", "invert"}, Kind::Invert, 0, 0, 0, 0},
        {{"mono", "", "convert to grey"}, Kind::Mono, 0, 0, 0, 0},
        {{"line-art", "T", "black below threshold T (0-255), white from it"}, Kind::LineArt, 1, 1, 0, 255},
        {{"posterize", "N", "reduce to N levels (2-255)"}, Kind::Posterize, 1, 1, 2, 255},
        {{"contrast", "LEVEL,PERCENT", "average level 0-255 and contrast 1-10000 %"}, Kind::Contrast, 2, 2, 0, 10000},
        {{"sharpen", "", "sharpen edges"}, Kind::Sharpen, 0, 0, 0, 0},
        {{"trace-edges", "", "trace edges"}, Kind::TraceEdges, 0, 0, 0, 0},
        {{"fill", "R,G,B[,R,G,B]", "fill with a colour or a top-to-bottom gradient"}, Kind::Fill, 3, 6, 0, 255},
    };
    return table;
}

// Keeps empty parts: "10," gives "10" and "", and an empty string gives one empty part, which the
// number check in ParseBatchStep then refuses. The parts point into the text of s and must not
// outlive it.
std::vector<std::string_view> SplitCommas(std::string_view s) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        const size_t comma = s.find(',', start);
        parts.push_back(s.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return parts;
}

}  // namespace

const std::vector<BatchFlag>& BatchFlags() {
    static const std::vector<BatchFlag> flags = [] {
        std::vector<BatchFlag> out;
        for (const auto& s : FlagTable()) out.push_back(s.flag);
        return out;
    }();
    return flags;
}

// The first problem found sets error and ends the parse. Success leaves error as it was, so a
// caller must test the result and not the text.
std::optional<BatchStep> ParseBatchStep(std::string_view flag, std::string_view value, std::string& error) {
    const FlagSpec* entry = nullptr;
    for (const auto& s : FlagTable())
        if (flag == s.flag.name) entry = &s;
    if (!entry) {
        error = "unknown operation --" + std::string(flag);
        return std::nullopt;
    }
    BatchStep step{entry->kind, {}, true};
    const std::string where = "--" + std::string(flag);
    if (entry->count == 0) {
        if (!value.empty()) {
            error = where + " takes no value";
            return std::nullopt;
        }
        return step;
    }
    std::vector<std::string_view> parts = SplitCommas(value);
    // The word comes off before the count is checked: "100,50,topleft" leaves two parts, as the
    // table wants. Four parts skip this branch and fail the count.
    if (entry->kind == Kind::Place && parts.size() == 3) {
        if (parts[2] == "centre")
            step.centred = true;
        else if (parts[2] == "topleft")
            step.centred = false;
        else {
            error = where + ": the third value is centre or topleft";
            return std::nullopt;
        }
        parts.pop_back();
    }
    const int n = static_cast<int>(parts.size());
    if (n != entry->count && n != entry->altCount) {
        error = where + " wants " + entry->flag.form;
        return std::nullopt;
    }
    for (size_t i = 0; i < parts.size(); ++i) {
        int v = 0;
        const auto* end = parts[i].data() + parts[i].size();
        // from_chars stops at the first character that does not fit, so comparing ptr with end is
        // what refuses "9x" instead of reading it as 9. A number too large for an int shows in ec.
        const auto [ptr, ec] = std::from_chars(parts[i].data(), end, v);
        int lo = entry->lo, hi = entry->hi;
        // One row cannot hold two ranges: "256,100" must fail on the level and "1,0" on the
        // percentage.
        if (entry->kind == Kind::Contrast) {
            lo = i == 0 ? 0 : 1;
            hi = i == 0 ? 255 : 10000;
        }
        // X and Y may be 0, while W and H start at 8, the smallest side --resize and --place
        // accept.
        if (entry->kind == Kind::Crop && i >= 2) lo = 8;
        if (parts[i].empty() || ec != std::errc() || ptr != end || v < lo || v > hi) {
            error = where + ": " + std::string(parts[i]) + " is not a number from " + std::to_string(lo) + " to " +
                    std::to_string(hi);
            return std::nullopt;
        }
        step.values.push_back(v);
    }
    return step;
}

// The callbacks run during the later parse, so steps is captured by reference and must still exist
// then, while name and the add lambda are copied.
void AddBatchOptions(CLI::App& app, std::vector<BatchStep>& steps) {
    for (const auto& entry : FlagTable()) {
        const std::string name = entry.flag.name;
        auto add = [&steps, name](std::string_view value) {
            std::string error;
            auto step = ParseBatchStep(name, value, error);
            if (!step) throw CLI::ValidationError(error);
            steps.push_back(*step);
        };
        CLI::Option* opt;
        if (entry.count == 0) {
            opt = app.add_flag_callback("--" + name, [add] { add(""); }, entry.flag.help);
        } else {
            opt = app.add_option_function<std::string>(
                "--" + name, [add](const std::string& v) { add(v); }, entry.flag.help);
            opt->type_name(entry.flag.form);
        }
        opt->group("Editing (applied in order)")->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
        // Runs the callback as soon as its flag is read. Otherwise CLI11 would call them after the
        // whole line, in the order of registration, and the order of the steps would be lost.
        opt->trigger_on_parse();
    }
}

namespace {

// The window of a batch: no screen, alerts become the batch's errors.
class BatchHost final : public CImageWindowHost {
public:
    BatchHost(std::unique_ptr<CVirtualImage>& image, CImageMemory& memory) : image_(image), memory_(memory) {}
    int Alert(int id) override {
        // Without undo there is nothing to lose by going on without a backup.
        if (id == kAlertNoUndoBackup) return kButtonContinue;
        // The first alert is the one reported; 0 means that none came.
        if (!failure) failure = id;
        return kButtonCancel;
    }
    void InvalidateImageRect(const ImageRect&) override {}
    // The new picture goes straight into the caller's pointer, and ownership of the old one passes
    // to whoever asked for the exchange.
    std::unique_ptr<CVirtualImage> ExchangeImage(std::unique_ptr<CVirtualImage> next) override {
        std::swap(image_, next);
        return next;
    }
    void RepaintMain() override {}
    CImageMemory& Memory() override { return memory_; }

    int failure = 0;

private:
    std::unique_ptr<CVirtualImage>& image_;
    CImageMemory& memory_;
};

// Expects a step as ParseBatchStep builds it, because the values are indexed without checking how
// many there are.
std::unique_ptr<CImageOperation> MakeOperation(const BatchStep& s, BatchHost& host, CVirtualImage& img,
                                               std::string& error) {
    const auto& v = s.values;
    switch (s.kind) {
    case Kind::RotateLeft: return std::make_unique<CRotateOperation>(host, img, 1);
    case Kind::RotateRight: return std::make_unique<CRotateOperation>(host, img, 0);
    case Kind::Mirror: return std::make_unique<CMirrorOperation>(host, img);
    case Kind::Crop: {
        if (v[0] + v[2] > img.GetWidth() || v[1] + v[3] > img.GetHeight()) {
            error = "--crop: the rectangle passes the picture's edge";
            return nullptr;
        }
        // The crop's constructor takes no rectangle, so it goes in through the selection, which is
        // set first. Width and height become right and bottom edges: 2,3,12,16 gives 2,3,14,19.
        img.SetSelection(ToImageRect({v[0], v[1], v[0] + v[2], v[1] + v[3]}));
        return std::make_unique<CCropOperation>(host, img);
    }
    case Kind::Resize:
    case Kind::Place: {
        ResizeBlock block;
        block.mode = s.kind == Kind::Resize ? ResizeMode::Resize
                     : s.centred           ? ResizeMode::PlaceCentre
                                           : ResizeMode::PlaceTopLeft;
        block.width = v[0];
        block.height = v[1];
        return std::make_unique<CResizeOperation>(host, img, block);
    }
    case Kind::Invert: return std::make_unique<CInvertOperation>(host, img);
    case Kind::Mono: return std::make_unique<CMonoOperation>(host, img);
    case Kind::LineArt: return std::make_unique<CLineArtOperation>(host, img, v[0]);
    case Kind::Posterize: return std::make_unique<CPosterizeOperation>(host, img, v[0]);
    case Kind::Contrast: return std::make_unique<CContrastOperation>(host, img, v[0], v[1]);
    case Kind::Sharpen: return std::make_unique<CFilterOperation>(host, img, FilterKind::Sharpen);
    case Kind::TraceEdges: return std::make_unique<CFilterOperation>(host, img, FilterKind::TraceEdges);
    case Kind::Fill: {
        const Rgb top{static_cast<uint8_t>(v[0]), static_cast<uint8_t>(v[1]), static_cast<uint8_t>(v[2])};
        // With three values both ends get the same colour, which makes a plain fill.
        const Rgb bottom = v.size() == 6 ? Rgb{static_cast<uint8_t>(v[3]), static_cast<uint8_t>(v[4]),
                                               static_cast<uint8_t>(v[5])}
                                         : top;
        return std::make_unique<CFillOperation>(host, img, false, top, bottom);
    }
    }
    // Each kind returns inside the switch. A new kind without a case would end here with error
    // unset.
    return nullptr;
}

}  // namespace

bool ApplyBatch(std::unique_ptr<CVirtualImage>& image, CImageMemory& memory, const std::vector<BatchStep>& steps,
                std::string& error) {
    BatchHost host(image, memory);
    for (const BatchStep& step : steps) {
        // Clears what the caller or an earlier crop step left selected.
        image->SetSelection({});
        // The picture is looked up afresh for each step, since ExchangeImage may have replaced it;
        // a reference kept from an earlier step could dangle.
        auto op = MakeOperation(step, host, *image, error);
        if (!op) return false;
        op->Do();
        op.reset();  // drops the backup at once
        if (host.failure) {
            error = host.failure == kAlertNoMemory ? "not enough memory for the operation"
                                                   : "not enough disk space for the operation";
            return false;
        }
        // Paging errors are asked of the picture itself, so they fail the batch even when no alert
        // was raised.
        if (image->PagingError() != 0) {
            error = "the picture's backing file could not be read or written";
            return false;
        }
    }
    image->SetSelection({});
    return true;
}

}  // namespace orv::imaging
