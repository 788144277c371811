/*
 * Captures pictures from the card into globally allocated line buffers and copies them from there
 * to an image, a thumbnail or live planes. A capture first calls layOut(), which makes sure the
 * buffers exist and works out where each pass and line lies; it then sets references, window,
 * resolution and interval on the card and runs passLoop() once per component and grab. The passes
 * arrive interleaved, and bufferRow() turns a picture row back into its pass and position. All
 * captures share the blocks and the layout, so the data of one pass loop must be copied out before
 * the next.
 */
#include "card/digitize/digitizer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "card/registers.h"
#include "clock/clock.h"
#include "win/kernel/shell_hooks.h"

namespace orv::digitize {
namespace {

// One row per reduction code: the code, the resolution bits for the card, and the capture counter
// value above which passLoop() asks for the larger pass counts. The last row must stay the 1:8
// one, as resolution() falls back to it for unknown codes.
constexpr std::array<Resolution, 4> kResolutions{{
    {1, card::kResFull, 40},
    {2, card::kResHalf, 20},
    {4, card::kResQuarter, 12},
    {8, card::kResEighth, 8},
}};

// In the order of the colour bytes of a pixel: the channel at index i is stored at byte i + 1,
// since byte 0 is not used.
constexpr uint8_t kChannels[3] = {card::kChanRed, card::kChanGreen, card::kChanBlue};

// Black-level measurement: a line near the top of the picture read with
// the line window at the very start of the line, where the signal is black.
constexpr int kBlackWindow = 2;
constexpr int kBlackInterval = 20;
constexpr int kBlackStartLine = 50;
constexpr int kBlackWords = 40;
// Three bytes from here on, 50 to 52 of the 80 that were read, are averaged into one black value.
constexpr int kBlackFirstByte = 50;
// Both ends are included. A measured value outside 61 to 97 is reported but not stored in the
// card's pairs.
constexpr int kBlackLowestAccepted = 61;
constexpr int kBlackHighestAccepted = 97;

// Tied to the shift by 2 and the mask 0x3FF in digitizeStill(): four samples of at most 255 add up
// to 1020, which fits ten bits. Another count needs another division there.
constexpr int kGrabsAveraged = 4;
constexpr int kLowestWhite = 181;

}  // namespace

const Resolution& resolution(int code)
{
    for (const Resolution& r : kResolutions)
        if (r.code == code)
            return r;
    return kResolutions[3];
}

Digitizer::Digitizer(card::Card& card, clock::Clock& clock) : card_(card), clock_(clock) {}

Digitizer::~Digitizer() { freeLineBuffers(); }

uint32_t Digitizer::nowMs() { return clock_.tickCountMs(); }

void Digitizer::waitMs(uint32_t ms)
{
    // The unsigned difference stays right when the tick count wraps: a start of 0xFFFFFFF0 and a
    // present value of 0x10 give 32 ms.
    const uint32_t start = nowMs();
    while (nowMs() - start < ms)
        clock_.waitMicros(1000);
}

// --- Line buffers -----------------------------------------------------------

CaptureCounts Digitizer::countsFor(int code) const
{
    const card::Geometry& g = card_.geometry();
    return captureCounts(g.lastLine - firstLine() + 1, card_.passCount(code), code);
}

// The width in samples of one buffered line. For the 1:8 code it follows from the words the card
// delivers, two samples per word: 47 words give 94.
int Digitizer::captureWidth(int code) const
{
    const card::Geometry& g = card_.geometry();
    switch (code) {
    case 1: return g.full.width;
    case 2: return g.half.width;
    case 4: return g.quarter.width;
    default: return card_.lineWords(8) * 2;
    }
}

// Releases all blocks and forgets the plan, so that ensureBuffers() allocates again. Pointers from
// bufferLine() and bufferRow() are invalid afterwards.
void Digitizer::freeLineBuffers()
{
    for (Block& b : blocks_) {
        win::GlobalUnlock(b.handle);
        win::GlobalFree(b.handle);
    }
    blocks_.clear();
    plan_ = {};
    bufferInterval_ = 0;
}

int Digitizer::allocateLineBuffers()
{
    freeLineBuffers();
    const card::Geometry& g = card_.geometry();
    // The plan is made for a full-resolution capture; the smaller reductions use the same blocks,
    // and layOut() checks that they fit.
    const CaptureCounts full = captureCounts(g.lastLine - g.firstLine + 1, card_.passCount(1), 1);
    plan_ = planBuffers(full, g.full.width);
    bufferInterval_ = full.interval;
    for (uint32_t bytes : plan_.blockBytes) {
        const win::HGLOBAL h = win::GlobalAlloc(win::GMEM_MOVEABLE, bytes);
        // A block that was allocated but cannot be locked is freed here, because freeLineBuffers()
        // knows only the blocks in the list. The blocks obtained before it are kept.
        auto* data = h ? static_cast<uint8_t*>(win::GlobalLock(h)) : nullptr;
        if (!data) {
            if (h)
                win::GlobalFree(h);
            break;
        }
        blocks_.push_back({h, data, bytes});
    }
    // Captures see only the blocks that exist.
    const bool complete = blocks_.size() == plan_.blockBytes.size() && !plan_.blockBytes.empty();
    // Must come after the completeness test, which compares the same two sizes and would otherwise
    // always find them equal.
    plan_.blockBytes.resize(blocks_.size());
    return complete ? 0 : 1;
}

void Digitizer::ensureBuffers()
{
    // A new source object restarts the card with the normal intervals; the
    // buffers must always match the intervals in use.
    if (blocks_.empty() || bufferInterval_ != card_.passCount(1))
        allocateLineBuffers();
}

// Computes the layout for a reduction code and tells whether its passes fit the blocks that were
// really obtained. This is where a partial allocation shows up, as ensureBuffers() drops the
// result of allocateLineBuffers().
bool Digitizer::layOut(int code)
{
    ensureBuffers();
    layout_ = PassLayout(plan_, countsFor(code), captureWidth(code));
    return layout_.fits(plan_, static_cast<uint32_t>(card_.lineWords(code)) * 2);
}

// Makes no checks of its own; it relies on a successful layOut() and on a pass and position within
// its counts.
uint8_t* Digitizer::bufferLine(int pass, int pos)
{
    return blocks_[layout_.blockOf(pass)].data + layout_.offsetOf(pass, pos);
}

const uint8_t* Digitizer::bufferRow(int row) const
{
    if (row < 0 || row >= layout_.rows() || blocks_.empty())
        return nullptr;
    const int pass = layout_.passOfRow(row);
    const int block = layout_.blockOf(pass);
    if (block >= static_cast<int>(blocks_.size()))
        return nullptr;
    return blocks_[block].data + layout_.offsetOf(pass, layout_.posOfRow(row));
}

// digitizeLive() copies its planes out of the first block alone, so the size is limited to the
// whole passes one block holds, and also to capturePlaneBytes().
uint32_t Digitizer::livePlaneBytes()
{
    ensureBuffers();
    const PassLayout quarter(plan_, countsFor(4), captureWidth(4));
    return std::min(static_cast<uint32_t>(quarter.passesPerBlock()) * quarter.bytesPerPass(), capturePlaneBytes());
}

void Digitizer::loadLevelTable(int kind) { levelTableId_ = levelTableFor(card_.isPal(), kind); }

// --- Pass loop --------------------------------------------------------------

int Digitizer::passLoop(int code)
{
    // Only the first completed capture decides on the larger pass counts, so the counter is
    // cleared just for that one. If a pass fails, firstCaptureDone_ stays false and the next
    // capture measures again.
    const bool first = !firstCaptureDone_;
    if (first)
        card_.regWrite(card::kRegCaptureCounter, 0);
    const CaptureCounts& c = layout_.counts();
    const size_t words = static_cast<size_t>(card_.lineWords(code));
    for (int p = 0; p < c.passes; ++p) {
        // Neighbouring passes start one reduced row apart: with code 2, pass 3 starts 6 lines
        // below the first line.
        if (int r = card_.setStartLine(firstLine() + p * code))
            return r;
        for (int pos = 0; pos < c.linesOf(p); ++pos) {
            // Lines are even-sized and blocks start aligned, so every line is word-aligned.
            const int r = card_.readLine(reinterpret_cast<uint16_t*>(bufferLine(p, pos)), words);
            win::StepWaitCursor();
            if (r != card::kOk)
                return r;
        }
    }
    const int count = card_.regRead(card::kRegCaptureCounter);
    if (first && count > resolution(code).threshold)
        switchPending_ = true;
    firstCaptureDone_ = true;
    return card::kOk;
}

// Kept apart from passLoop() because the reallocation frees the blocks that hold the picture just
// read. The pass counts must change first, since allocateLineBuffers() sizes the blocks from them.
void Digitizer::afterSmallCapture()
{
    if (!switchPending_)
        return;
    card_.setLargePassCounts(true);
    allocateLineBuffers();
    switchPending_ = false;
}

// --- Settle switch ----------------------------------------------------------

void Digitizer::monoSwitchOn(bool on)
{
    // Switching off only cancels the running deadline; the card's control bit and settle_ stay as
    // they are.
    if (!on) {
        settleRunning_ = false;
        return;
    }
    settleDeadline_ = nowMs() + kSettleMs;
    settleRunning_ = true;
    card_.controlWrite(card_.control());
    card_.controlSet(card::kCtlMonoSwitch);
    settle_ = SettleState::On;
}

// The signed difference keeps the comparison right across a wrap of the tick count. With no
// deadline running the answer is true at once. A true answer also sets settle_ to Idle, whatever
// it was before.
bool Digitizer::settled()
{
    if (settleRunning_ && static_cast<int32_t>(nowMs() - settleDeadline_) < 0)
        return false;
    settleRunning_ = false;
    settle_ = SettleState::Idle;
    return true;
}

void Digitizer::waitSettled()
{
    while (!settled())
        clock_.waitMicros(1000);
}

// From the On state this waits out the rest of the first period, clears the switch and then waits
// a second full period. From Settling only the remaining wait is left, and from Idle it returns at
// once.
void Digitizer::settleFinish()
{
    if (settle_ == SettleState::On) {
        while (settleRunning_ && static_cast<int32_t>(nowMs() - settleDeadline_) < 0)
            clock_.waitMicros(1000);
        card_.controlClear(card::kCtlMonoSwitch);
        settleDeadline_ = nowMs() + kSettleMs;
        settleRunning_ = true;
        settle_ = SettleState::Settling;
    }
    if (settle_ == SettleState::Settling)
        waitSettled();
}

// --- Levels -----------------------------------------------------------------

int Digitizer::autoWhiteLevel(bool colour)
{
    if (colour)
        waitSettled();
    const card::Geometry& g = card_.geometry();
    // This replaces the layout with the 1:8 one, so a caller has to lay out its own code again
    // afterwards.
    if (!layOut(8))
        return card::kLineNotAvailable;
    card_.setLineWindow(g.eighthOffset);
    card_.setResolution(card::kResEighth);
    card_.setRefsAndChannel(colour);
    card_.setPassInterval(card_.passCount(8) & 0xFF);
    if (int r = passLoop(8))
        return r;

    const int cols = g.full.width / 8, rows = g.full.height / 8;
    std::array<uint32_t, 256> histogram{};
    // Two rows and two columns are left out at each edge: 70 rows give rows 2 to 67. The second
    // limit keeps the index inside what was captured.
    const int lastRow = std::min(rows - 3, layout_.rows() - 1);
    const int lastCol = std::min(cols - 3, layout_.width() - 1);
    for (int r = 2; r <= lastRow; ++r) {
        const uint8_t* line = bufferRow(r);
        for (int x = 2; x <= lastCol; ++x)
            ++histogram[line[x]];
    }
    // The white level is where the brightest one per cent of the area begins.
    const uint32_t limit = static_cast<uint32_t>(cols * rows / 100);
    uint32_t sum = 0;
    int white = 255;
    for (; white > kLowestWhite; --white) {
        sum += histogram[white];
        if (sum >= limit)
            break;
    }
    lastWhite_ = white;

    // The table has two halves: entries 0 to 255 give the high reference for colour, and entries
    // from 256 on give the one for mono.
    const LevelTable& table = levelTable(levelTableId_);
    card::RefPair pair;
    if (colour) {
        // Clearing the mono switch starts a new settling period that is not waited for here;
        // digitizeStill() waits for it just before it reads the first pass.
        pair = {table[white], card_.colourPair().low};
        card_.controlClear(card::kCtlMonoSwitch);
        settleDeadline_ = nowMs() + kSettleMs;
        settleRunning_ = true;
        settle_ = SettleState::Settling;
    } else {
        pair = {table[256 + white], card_.monoPair().low};
    }
    card_.setReferences(pair);
    return card::kOk;
}

// Reads one line with the given low reference and averages three samples from its start, rounding
// down: 3, 4 and 6 give 4. If the read fails, black keeps its old value and the result is false.
bool Digitizer::measureBlackOnce(uint8_t low, int& black)
{
    card_.setLineWindow(kBlackWindow);
    card_.setResolution(card::kResFull);
    card_.setReferences({card_.monoPair().high, low});
    card_.selectChannel(card::kChanLuma);
    card_.setPassInterval(kBlackInterval);
    card_.setStartLine(kBlackStartLine);
    card_.tickDelay(2);
    uint16_t line[kBlackWords];
    if (card_.readLine(line, kBlackWords) != card::kOk)
        return false;
    uint8_t bytes[kBlackWords * 2];
    std::memcpy(bytes, line, sizeof bytes);
    black = (bytes[kBlackFirstByte] + bytes[kBlackFirstByte + 1] + bytes[kBlackFirstByte + 2]) / 3;
    return true;
}

// Lowers the low reference until black reads at least 5, then raises it step by step until black
// reads 1 or less, so the end point is normally reached from below. A failed read stops both
// loops, and the limits 1 and 253 keep the value within a byte.
BlackLevelResult Digitizer::measureBlackLevel()
{
    int low = card_.monoPair().low;
    int black = 0;
    bool ok = measureBlackOnce(static_cast<uint8_t>(low), black);
    while (ok && black < 5 && low > 1) {
        --low;
        ok = measureBlackOnce(static_cast<uint8_t>(low), black);
    }
    while (ok && black > 1 && low < 253) {
        ++low;
        ok = measureBlackOnce(static_cast<uint8_t>(low), black);
    }
    BlackLevelResult result{ok, low, false};
    if (ok && low >= kBlackLowestAccepted && low <= kBlackHighestAccepted) {
        card::RefPair c = card_.colourPair(), m = card_.monoPair();
        // Both pairs get the same low value and keep their own high values.
        c.low = m.low = static_cast<uint8_t>(low);
        card_.setColourPair(c);
        card_.setMonoPair(m);
        result.applied = true;
    }
    return result;
}

// --- Captures ---------------------------------------------------------------

namespace {

// The multi-grab sums, width * height 16-bit values in one global block.
class Accumulator {
public:
    // With no samples nothing is allocated and sums() stays null, which digitizeStill() reports as
    // kNoMultiGrabMemory just like a failed allocation.
    explicit Accumulator(size_t samples)
    {
        if (samples == 0)
            return;
        handle_ = win::GlobalAlloc(win::GMEM_MOVEABLE, static_cast<win::DWORD>(samples * sizeof(uint16_t)));
        if (handle_)
            sums_ = static_cast<uint16_t*>(win::GlobalLock(handle_));
    }
    ~Accumulator()
    {
        if (handle_) {
            win::GlobalUnlock(handle_);
            win::GlobalFree(handle_);
        }
    }
    // A copy would unlock and free the same handle a second time.
    Accumulator(const Accumulator&) = delete;
    Accumulator& operator=(const Accumulator&) = delete;
    uint16_t* sums() { return sums_; }

private:
    win::HGLOBAL handle_ = 0;
    uint16_t* sums_ = nullptr;
};

}  // namespace

int Digitizer::digitizeStill(CaptureImage& image, const StillRequest& request)
{
    const card::Geometry& g = card_.geometry();
    // Codes other than 2 and 4 are captured at full resolution.
    const int code = request.code == 2 || request.code == 4 ? request.code : 1;
    const bool colour = request.colour;
    if (request.autoLevel) {
        if (int r = autoWhiteLevel(colour))
            return r;
    } else {
        // Needed only without auto level, as autoWhiteLevel() has already sent its own measured
        // references, which this call would replace.
        card_.setRefsAndChannel(colour);
    }
    if (!layOut(code))
        return card::kLineNotAvailable;
    const card::Offsets& offsets = colour ? g.colourOffsets : g.monoOffsets;
    card_.setLineWindow(code == 1 ? offsets.full : code == 2 ? offsets.half : offsets.quarter);

    const int rows = std::min(image.height(), layout_.rows());
    const int cols = std::min(image.width(), layout_.width());
    const size_t stride = colour ? 4 : 1;
    std::unique_ptr<Accumulator> acc;
    if (request.multiGrab) {
        acc = std::make_unique<Accumulator>(static_cast<size_t>(rows) * cols);
        if (!acc->sums())
            return kNoMultiGrabMemory;
    }

    // The early returns all lie above this line. From here on a failure travels in result, so that
    // unlock() is always reached.
    image.lock();
    card_.setResolution(resolution(code).bits);
    if (colour)
        card_.selectChannel(card::kChanRed);
    card_.setPassInterval(card_.passCount(code) & 0xFF);
    if (request.autoLevel)
        waitSettled();

    const int components = colour ? 3 : 1;
    const int grabs = request.multiGrab ? kGrabsAveraged : 1;
    int result = card::kOk;
    for (int comp = 0; comp < components && result == card::kOk; ++comp) {
        if (comp > 0)
            card_.selectChannel(kChannels[comp]);
        const size_t target = colour ? static_cast<size_t>(comp) + 1 : 0;
        for (int grab = 0; grab < grabs && result == card::kOk; ++grab) {
            result = passLoop(code);
            if (acc) {
                if (result != card::kOk)
                    break;
                uint16_t* sum = acc->sums();
                for (int r = 0; r < rows; ++r, sum += cols) {
                    const uint8_t* line = bufferRow(r);
                    // The first grab stores its samples and so clears what the previous component
                    // left; the middle grabs add to them. The last grab is added on the fly and
                    // written to the image as the average.
                    if (grab == 0) {
                        for (int x = 0; x < cols; ++x)
                            sum[x] = line[x];
                    } else if (grab < grabs - 1) {
                        for (int x = 0; x < cols; ++x)
                            sum[x] = static_cast<uint16_t>(sum[x] + line[x]);
                    } else if (uint8_t* dst = image.rowForWrite(r)) {
                        // Samples of 200, 201, 201 and 202 add up to 804, and the shift by 2 gives
                        // 201.
                        for (int x = 0; x < cols; ++x)
                            dst[x * stride + target] = static_cast<uint8_t>(((line[x] + sum[x]) & 0x3FF) >> 2);
                    }
                }
                win::StepWaitCursor();
                continue;
            }
            // A failed full-resolution capture leaves the image as it was.
            if (result != card::kOk && code == 1)
                break;
            for (int r = 0; r < rows; ++r) {
                const uint8_t* line = bufferRow(r);
                uint8_t* dst = image.rowForWrite(r);
                if (!dst)
                    continue;
                if (!colour) {
                    std::memcpy(dst, line, static_cast<size_t>(cols));
                } else {
                    for (int x = 0; x < cols; ++x)
                        dst[x * 4 + target] = line[x];
                }
            }
        }
    }
    image.unlock();
    return result;
}

int Digitizer::digitizeStillWithRetry(CaptureImage& image, const StillRequest& request)
{
    int result = digitizeStill(image, request);
    // Only this error is worth a second try: the timing register gets its second value for the
    // retry and its first value back afterwards, whatever the outcome.
    if (result == card::kLineNotAvailable) {
        if (request.autoLevel) {
            settleFinish();
            monoSwitchOn(!request.colour);
        }
        const card::Geometry& g = card_.geometry();
        card_.regWrite(card::kRegTiming, static_cast<uint8_t>(g.reg8Second));
        result = digitizeStill(image, request);
        card_.regWrite(card::kRegTiming, static_cast<uint8_t>(g.reg8First));
    }
    // The memory error keeps its own code; other failures become kAlertDigitizeError.
    if (result == kNoMultiGrabMemory)
        return kNoMultiGrabMemory;
    return result == card::kOk ? card::kOk : kAlertDigitizeError;
}

int Digitizer::digitizeThumbnail(uint8_t* destination, int width, int height, bool measureBlack)
{
    ensureBuffers();
    // Done before the layout and the card settings, because the measurement changes window,
    // resolution, references and interval.
    if (measureBlack)
        measureBlackLevel();
    if (!layOut(8))
        return card::kLineNotAvailable;
    card_.setRefsAndChannel(true);
    card_.setLineWindow(card_.geometry().eighthOffset);
    card_.setResolution(card::kResEighth);
    card_.setPassInterval(card_.passCount(8) & 0xFF);

    const int rows = std::min(height, layout_.rows());
    const int cols = std::min(width, layout_.width());
    int result = card::kOk;
    for (int comp = 0; comp < 3; ++comp) {
        if (comp > 0)
            card_.selectChannel(kChannels[comp]);
        result = passLoop(8);
        // After a link timeout nothing of this component is copied. Other errors still copy the
        // rows in the buffer before the loop ends below.
        if (result == card::kLinkTimeout)
            break;
        for (int r = 0; r < rows; ++r) {
            const uint8_t* line = bufferRow(r);
            // The row step uses the caller's full width even when fewer columns are copied. With a
            // width of 94, green in row 1 starts at 94 * 4 + 1 + 1 = 378.
            uint8_t* dst = destination + static_cast<size_t>(r) * width * 4 + 1 + comp;
            for (int x = 0; x < cols; ++x)
                dst[x * 4] = line[x];
        }
        if (result != card::kOk)
            break;
    }
    afterSmallCapture();
    return result;
}

int Digitizer::digitizeLive(uint8_t* redPlane, uint8_t* greenPlane, bool colour)
{
    const card::Geometry& g = card_.geometry();
    if (!layOut(4))
        return card::kLineNotAvailable;
    const uint32_t planeBytes = livePlaneBytes();
    card_.setRefsAndChannel(colour);
    card_.setLineWindow(colour ? g.colourOffsets.quarter : g.monoOffsets.quarter);
    card_.setResolution(card::kResQuarter);
    card_.setPassInterval(card_.passCount(4) & 0xFF);
    int result = card::kOk;
    const int components = colour ? 3 : 1;
    for (int comp = 0; comp < components; ++comp) {
        result = passLoop(4);
        if (result != card::kOk)
            break;
        // The third component ends the loop without a copy; there is no third plane to fill and no
        // further channel to select.
        if (comp == 2)
            break;
        if (colour) {
            card_.selectChannel(kChannels[comp + 1]);
            // The copy must be made before the next pass loop overwrites the buffer. It takes the
            // lines in buffer order, pass after pass, not in picture order. A null plane is
            // skipped, but the channel still moves on.
            if (uint8_t* plane = comp == 0 ? redPlane : greenPlane)
                std::memcpy(plane, blocks_[0].data, planeBytes);
        }
    }
    afterSmallCapture();
    return result;
}

}  // namespace orv::digitize
