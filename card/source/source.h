// The still-video source as the Windows program models it: which kind is
// attached, whether it has power and video, which track it plays, how to
// move to another track and how long a move keeps it busy, and what a
// track's information block says.
//
// CSource is the base of every source object; its virtual operations keep
// the order of the program's operation table. The card sources talk to the
// source through the card's controller (card/card.h) and digitize through
// digitize::Digitizer. Nothing here touches a window: the wait cursor, the
// Escape key and the TK-400 restart dialogs are reached through SourceUi.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace orv::clock {
class Clock;
}
namespace orv::card {
class Card;
}
namespace orv::digitize {
class Digitizer;
}
namespace orv::imagemem {
class CVirtualImage;
}

namespace orv::source {

// Identities answered by Identity(); distinct and otherwise arbitrary.
inline constexpr uint32_t SOURCE_ID_TK900 = 0x544B3930;      // "TK90"
inline constexpr uint32_t SOURCE_ID_TK900FILM = 0x544B3946;  // "TK9F"
inline constexpr uint32_t SOURCE_ID_TK400 = 0x544B3430;      // "TK40"
inline constexpr uint32_t SOURCE_ID_PV700 = 0x50563730;      // "PV70"
inline constexpr uint32_t SOURCE_ID_DESK = 0x4445534B;       // "DESK"
inline constexpr uint32_t SOURCE_ID_DEMO = 0x6E6F;           // "no"

// Source kinds as the preferences keep them.
inline constexpr int kKindTK900 = 0;
inline constexpr int kKindTK400 = 1;
inline constexpr int kKindPV700 = 2;
inline constexpr int kKindDesk = 3;

// Program error codes raised or returned by the source layer.
inline constexpr int kErrNoHardware = 6001;
inline constexpr int kErrTrackInfo = 6002;
inline constexpr int kErrVideoLost = 6006;
inline constexpr int kErrNotReady = 6007;
inline constexpr int kErrEscape = 6008;

// Track recording modes.
inline constexpr int kModeNone = 0;
inline constexpr int kModeFrame = 1;
inline constexpr int kModeField = 2;

struct TrackInfoRecord {
    int16_t mode = kModeNone;  // 1 frame, 2 field, 0 none
    int16_t track = 0;         // 0 none
    int32_t date = 0;          // seconds since 1970 (local time), 0 none
};

// A program error of the source layer, carrying its code (6001 to 6012).
class SourceError : public std::runtime_error {
public:
    explicit SourceError(int code) : std::runtime_error("source error " + std::to_string(code)), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

// The preference fields the source layer reads and writes; the caller owns
// the struct (the Windows program fills it from its preferences block) and
// it must outlive the source.
struct SourcePrefs {
    int sourceKind = kKindTK900;    // written when detection finds another kind
    bool lineTestDetection = true;  // judge "live" by the line test
    int startBusyTicks = 4;         // busy time after the TK-900 start key
    int stepPendingBusyTicks = 5;   // pending busy time after a keypad step
    bool palDefault = true;         // IsPal of sources without a card
    int demoAttachState = 0;        // attachment state the demo source reports
    bool demoSkipBusy = false;      // the demo source skips every busy wait
};

// The user interface a source reaches while it waits. Defaults do nothing,
// so that sources run headless.
class SourceUi {
public:
    virtual ~SourceUi() = default;
    // One step of the animated wait cursor.
    virtual void stepCursor();
    // Whether Escape has been pressed since the last call.
    virtual bool escapePressed() { return false; }
    // TK-400 restart: dialog 4021 opened, its OK button, and closed.
    virtual void restartOpened() {}
    virtual bool restartOkPressed() { return false; }
    virtual void restartClosed() {}
    // Dialog 480 while the TK-400 returns to track 1.
    virtual void returnToStartShown(bool shown) { (void)shown; }
};

// What every source object is built from. `card` and `digitizer` are null
// for the demonstration source.
struct SourceContext {
    clock::Clock& clock;
    SourcePrefs& prefs;
    SourceUi& ui;
    card::Card* card = nullptr;
    digitize::Digitizer* digitizer = nullptr;
};

class CSource {
public:
    explicit CSource(SourceContext& ctx);
    // Slots 0 to 4 belong to the framework's object base; the destructor
    // stands for them.
    virtual ~CSource();
    CSource(const CSource&) = delete;
    CSource& operator=(const CSource&) = delete;

    virtual void Setup() {}                               // 5
    virtual bool HasPower() = 0;                          // 6
    virtual bool IsChanged() { return changed_; }         // 7
    virtual int Detect() { return 1; }                    // 8
    virtual uint32_t Identity() const = 0;                // 9
    virtual const char* ModelName() const { return "Unkown"; }  // 10
    virtual bool IsPal() { return ctx_.prefs.palDefault; }      // 11
    virtual void Tick();                                  // 12
    virtual bool HasVideo() { return true; }              // 13
    virtual bool IsLive() { return true; }                // 14
    virtual int SubMode() { return 0; }                   // 15
    virtual bool IsDiskReady() { return false; }          // 16
    virtual void Reserved17() {}                          // 17
    virtual void SetBusy(int ticks);                      // 18
    virtual bool IsReady();                               // 19
    virtual bool IsIdle() { return IsReady() && !moving_; }  // 20
    // Four-byte pixels of the thumbnail size.
    virtual int GrabThumbnail(uint8_t* destination);      // 21
    virtual int TrackInfo(TrackInfoRecord& info);         // 22
    virtual void SetCurrentTrack(int n) { current_ = n; } // 23
    virtual int GrabLive(uint8_t* redPlane, uint8_t* greenPlane, bool colour);  // 24
    virtual bool CanRecord() { return false; }            // 25
    virtual void ResetDisk();                             // 26
    virtual void KeySeqBrowse() {}                        // 27
    virtual void Wake() {}                                // 28
    virtual bool NeedsWake() { return false; }            // 29
    virtual void Sleep() {}                               // 30
    virtual void StepNext() {}                            // 31
    virtual void Advance();                               // 32
    virtual void KeySeq17Twice() {}                       // 33
    virtual void KeySeqStart() {}                         // 34
    virtual void KeySeq17() {}                            // 35
    virtual void KeySeq18Long() {}                        // 36
    virtual void KeySeq93(bool flag) { (void)flag; }      // 37
    virtual void GoToTrack(int n) { (void)n; }            // 38
    virtual int TargetTrack() { return target_; }         // 39
    virtual int ProtectState() { return 0; }              // 40
    virtual void KeySeq18() {}                            // 41
    // Recording and erasing belong to the recording layer; the base answers
    // as a source that cannot record.
    virtual int Record(int track, bool frame, bool diskEmpty, bool first);  // 42
    virtual void EraseAllToggle() {}                      // 43
    virtual int EraseAllProgress() { return 90; }         // 44
    virtual void EraseCurrent(bool frame) { (void)frame; }  // 45
    virtual int CopyTrack(int from, int to, bool frame);  // 46
    virtual void OutputOn(bool on) { (void)on; }          // 47
    virtual int RecordImage(imagemem::CVirtualImage* image, bool field);  // 48
    virtual void ClearLive() {}                           // 49

    // Blocks until the source is ready. Throws SourceError 6006 when video
    // is lost, 6007 on the time-out (10 s, 1000 s for the TK-400) or when the
    // film adaptor is on afterwards, 6008 on Escape.
    void waitReady(bool pumpCursor, bool allowEscape);

    // Thumbnail cell size, set by createSource from IsPal.
    void setThumbnailSize(int width, int height) { thumbWidth_ = width, thumbHeight_ = height; }
    int thumbnailWidth() const { return thumbWidth_; }
    int thumbnailHeight() const { return thumbHeight_; }

    // State, for the browser and for tests.
    int currentTrack() const { return current_; }
    bool atTarget() const { return atTarget_; }
    bool moving() const { return moving_; }
    bool reinit() const { return reinit_; }
    bool busy() { return static_cast<int32_t>(nowMs() - busyDeadline_) < 0; }
    uint32_t busyDeadline() const { return busyDeadline_; }

protected:
    uint32_t nowMs();
    // Whether `deadline` (a tick count) has been reached.
    bool reached(uint32_t deadline) { return static_cast<int32_t>(nowMs() - deadline) >= 0; }
    void waitMs(uint32_t ms);
    // The default end of a move; true when a move ended in this call.
    bool endOfMove();
    // Stores a detected kind and marks this object for replacement.
    void decideKind(int kind);

    SourceContext& ctx_;
    uint32_t busyDeadline_ = 0;
    int current_ = 1;
    int target_ = 1;
    bool atTarget_ = true;
    bool moving_ = false;
    bool changed_ = false;
    bool reinit_ = false;
    bool skipPresence_ = false;
    int thumbWidth_ = 94;
    int thumbHeight_ = 68;
};

// Days since 1970-01-01 of a civil date; the date fields of the track
// information are turned into calendar time with it.
int64_t daysFromCivil(int year, int month, int day);

}  // namespace orv::source
