// Digitizing through the card: still pictures at full, half and quarter
// resolution in colour or grey, eighth-resolution thumbnails, quarter-
// resolution live frames, four-grab averaging, the automatic white level,
// the black-level measurement and the settle switch.
//
// The card keeps only every n-th line of the picture per pass, so a capture
// reads n / d passes (d the resolution code) with successive start lines
// into the line buffers, once per colour component, and then copies the
// buffer lines into the destination. One Digitizer serves a program run; it
// keeps the first-capture check, the switch to the large pass intervals and
// the line buffers across source objects.
#pragma once

#include <cstdint>
#include <vector>

#include "card/card.h"
#include "card/digitize/capture_image.h"
#include "card/digitize/layout.h"
#include "card/digitize/level_tables.h"
#include "win/kernel/global_memory.h"

namespace orv::clock {
class Clock;
}

namespace orv::digitize {

// Capture results besides the card's kOk, kLinkTimeout and kLineNotAvailable.
inline constexpr int kNoMultiGrabMemory = 6011;
// The digitize command's answer when the capture failed: alert 211.
inline constexpr int kAlertDigitizeError = 211;

struct Resolution {
    int code;        // 1, 2, 4, 8
    uint8_t bits;    // control bits 3-4
    int threshold;   // register 10 count above which the first capture counts as slow
};
// The row of a resolution code; codes other than 1, 2, 4 give eighth.
const Resolution& resolution(int code);

struct StillRequest {
    int code = 1;           // 1 full, 2 half, 4 quarter
    bool colour = true;     // must match the image's type
    bool autoLevel = false;
    bool multiGrab = false; // the preference "MultiGrab Image Averaging"
};

enum class SettleState { Idle, On, Settling };

struct BlackLevelResult {
    bool measured = false;  // every measurement succeeded
    int reference = 0;      // the low reference found
    bool applied = false;   // 60 < reference < 98: both pairs took it
};

class Digitizer {
public:
    static constexpr uint32_t kSettleMs = 400;

    Digitizer(card::Card& card, clock::Clock& clock);
    ~Digitizer();
    Digitizer(const Digitizer&) = delete;
    Digitizer& operator=(const Digitizer&) = delete;

    card::Card& card() { return card_; }

    // Frees the blocks and allocates them for the current full-resolution
    // interval; 1 when an allocation failed (the blocks made so far stay).
    int allocateLineBuffers();
    void freeLineBuffers();

    // Loads the white-level table for the set-up kind of a source.
    void loadLevelTable(int kind);
    int levelTableId() const { return levelTableId_; }

    // kOk, kLinkTimeout, kLineNotAvailable or kNoMultiGrabMemory.
    int digitizeStill(CaptureImage& image, const StillRequest& request);
    // The digitize command's capture with its one retry on the second
    // register-8 value: kOk, kNoMultiGrabMemory or kAlertDigitizeError.
    int digitizeStillWithRetry(CaptureImage& image, const StillRequest& request);
    // One colour capture at eighth resolution into width * height four-byte
    // pixels (0, R, G, B). kOk, kLinkTimeout or kLineNotAvailable.
    int digitizeThumbnail(uint8_t* destination, int width, int height, bool measureBlack);
    // One quarter-resolution capture: colour leaves red and green in the
    // planes (livePlaneBytes each) and blue in the line buffers; grey leaves
    // the picture in the line buffers.
    int digitizeLive(uint8_t* redPlane, uint8_t* greenPlane, bool colour);

    BlackLevelResult measureBlackLevel();

    // The settle switch (control bit 0).
    void monoSwitchOn(bool on);
    void settleFinish();
    // Deadline check: true when no deadline runs or it has passed.
    bool settled();
    SettleState settleState() const { return settle_; }

    // Raises the first video line read for the lifetime of the object (the
    // TK-400 thumbnails and the film adaptor's live frames need it).
    class FirstLineRaise {
    public:
        FirstLineRaise(Digitizer& d, int lines) : d_(d), saved_(d.firstLineRaise_) { d_.firstLineRaise_ += lines; }
        ~FirstLineRaise() { d_.firstLineRaise_ = saved_; }
        FirstLineRaise(const FirstLineRaise&) = delete;
        FirstLineRaise& operator=(const FirstLineRaise&) = delete;

    private:
        Digitizer& d_;
        int saved_;
    };

    // State, for the live view and for tests.
    bool firstCaptureDone() const { return firstCaptureDone_; }
    bool switchPending() const { return switchPending_; }
    const BufferPlan& plan() const { return plan_; }
    int bufferInterval() const { return bufferInterval_; }
    int bufferBlocks() const { return static_cast<int>(blocks_.size()); }
    const PassLayout& layout() const { return layout_; }
    // The buffer line of image row r of the last capture's layout.
    const uint8_t* bufferRow(int row) const;
    // The first line buffer block: the live view's capture plane.
    uint8_t* capturePlane() { return blocks_.empty() ? nullptr : blocks_[0].data; }
    uint32_t capturePlaneBytes() const { return blocks_.empty() ? 0 : blocks_[0].bytes; }
    // Bytes of one live plane: the passes of the first block of the quarter layout.
    uint32_t livePlaneBytes();
    int lastWhiteLevel() const { return lastWhite_; }
    int firstLine() const { return card_.geometry().firstLine + firstLineRaise_; }

private:
    struct Block {
        win::HGLOBAL handle = 0;
        uint8_t* data = nullptr;
        uint32_t bytes = 0;
    };

    CaptureCounts countsFor(int code) const;
    int captureWidth(int code) const;
    // Sets the layout for a code; false when the buffers cannot hold it.
    bool layOut(int code);
    void ensureBuffers();
    uint8_t* bufferLine(int pass, int pos);
    int passLoop(int code);
    void afterSmallCapture();
    int autoWhiteLevel(bool colour);
    bool measureBlackOnce(uint8_t low, int& black);
    void waitSettled();
    void waitMs(uint32_t ms);
    uint32_t nowMs();

    card::Card& card_;
    clock::Clock& clock_;
    std::vector<Block> blocks_;
    BufferPlan plan_;
    int bufferInterval_ = 0;
    PassLayout layout_;
    int firstLineRaise_ = 0;

    bool firstCaptureDone_ = false;
    bool switchPending_ = false;
    SettleState settle_ = SettleState::Idle;
    bool settleRunning_ = false;
    uint32_t settleDeadline_ = 0;
    int levelTableId_ = kLevelTablePal;
    int lastWhite_ = 0;
};

}  // namespace orv::digitize
