// The card register layer: control and status registers, the bit-serial link
// to the card's controller, controller registers, source commands, queries
// and keys, the converter set-up, line reads, the output side and the
// video-standard set-up.
//
// One Card serves both programs. Where they differ (time-out rules, retry
// limits, key transport, geometry table, start-up order) the CardParams say
// which behaviour to use. All time goes through the Clock, all hardware
// access through the PortIo.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "card/geometry.h"
#include "card/registers.h"

namespace orv::clock {
class Clock;
}
namespace orv::ports {
class PortIo;
}

namespace orv::card {

// Source models as the DOS program's set-up and key transport know them.
enum class DosModel { Orv100, PV700, TK900, TK400, Other };

struct CardParams {
    Program program = Program::Win;
    // Status polls between two deadline checks.
    uint32_t pollsPerCheck = 20000;
    // DOS only: the attached model, for the key transport and the set-up.
    DosModel dosModel = DosModel::TK400;

    static CardParams win() { return {}; }
    static CardParams dos(DosModel model = DosModel::TK400) { return {Program::Dos, 61440, model}; }
};

// Line read and link results.
inline constexpr int kOk = 0;
inline constexpr int kLinkTimeout = 2;
inline constexpr int kLineNotAvailable = 3;
inline constexpr int kNotAccepted = 500;

struct QueryResult {
    int result = 0;  // 0 or kNotAccepted
    uint8_t value = 0;
};

// The base address behind the preferences index (0-7) into the list
// "220h240h260h280h300h320h340h360h"; out-of-range indices give 220h.
uint16_t baseFromIndex(int index);

class Card {
public:
    Card(ports::PortIo& io, clock::Clock& clock, uint16_t base, CardParams params = CardParams::win());

    void setBase(uint16_t base) { base_ = base; }
    uint16_t base() const { return base_; }
    const CardParams& params() const { return params_; }
    void setDosModel(DosModel model) { params_.dosModel = model; }

    // Start-up: 0 when the controller answered, 1 when the link timed out.
    // Runs the sequence of the program named in the params.
    int init();
    void close();

    void tickDelay(uint32_t ticks);

    void controlSet(uint8_t mask);
    void controlClear(uint8_t mask);
    void controlWrite(uint8_t value);
    uint8_t control() const { return control_; }
    uint8_t statusRead();

    void linkSendByte(uint8_t byte);
    uint8_t linkReceiveByte();

    void regWrite(int r, uint8_t value);
    void regWriteShort(int r, uint8_t value);
    uint8_t regRead(int r);
    void regChangeBits(bool set, uint8_t mask, int r);
    uint8_t firmwareVersion();

    void sourceCommand(int c, int parameter);
    uint8_t sourceQuery(int c);
    bool sourceError() const { return sourceError_; }
    int sourceCommandRetry(int c, int parameter, uint32_t limitMs);
    QueryResult sourceQueryRetry(int c, uint32_t limitMs);
    // Presses remote key k; 0 or kNotAccepted.
    int sourceKey(int k);
    // The keys for a track number 1-50: tens, units (0 as key 10), key 11.
    int sourceKeyNumber(int n);

    void setPassInterval(int n);
    int setStartLine(int line);
    int cachedPassInterval() const { return passInterval_; }
    int cachedStartLine() const { return startLine_; }  // -1 when none
    void setResolution(uint8_t bits);
    void selectChannel(uint8_t bits);
    void setLineWindow(int value) { window_ = static_cast<uint8_t>(value & 0x7F); }
    int lineWindow() const { return window_; }
    void setReferences(RefPair pair);
    void setRefsAndChannel(bool colour);
    RefPair currentReferences() const { return {highRef_, lowRef_}; }

    // Reads the next line of the current pass: kOk, kLinkTimeout or kLineNotAvailable.
    int readLine(uint16_t* dst, size_t words);
    // 1 when the card delivers lines, 0 when not, 2 on a link time-out.
    int lineTest();

    // Output side.
    void outputTimingWrite(int r, uint16_t value);
    void outputOn();
    void outputParked();
    void recordingStart();
    void recordingEnd();
    void evenLineStart();
    void oddLineStart();
    void outputWord(uint16_t word);
    uint8_t outputLatch() const { return latch_; }

    // Video-standard set-up by kind (0 the reg-11 set-up, 1 and 2 the
    // standard one, anything else loads nothing), and the DOS per-model form.
    void setVideoStandard(int kind);
    void setVideoStandardForModel(DosModel model);

    const Geometry& geometry() const { return geometry_; }
    bool isPal() const { return pal_; }
    RefPair colourPair() const { return colourPair_; }
    RefPair monoPair() const { return monoPair_; }
    void setColourPair(RefPair p) { colourPair_ = p; }
    void setMonoPair(RefPair p) { monoPair_ = p; }
    // 16-bit words of one line at resolution code 1, 2, 4 or 8.
    int lineWords(int code) const;
    int passCount(int code) const;
    // DOS: the eighth-resolution preview sizes of the card's standard.
    std::array<int, 3> previewSizes() const { return pal_ ? std::array{23, 11, 5} : std::array{19, 9, 4}; }
    bool largePassCounts() const { return largePassCounts_; }
    void setLargePassCounts(bool large);

    bool linkFailed() const { return linkFailed_; }
    bool timeoutSeen() const { return timeoutSeen_; }
    bool linkUp() const { return linkUp_; }
    // DOS: the version read at start-up, as major and minor.
    int versionMajor() const { return versionByte_ == 123 ? 1 : versionByte_ >> 4; }
    int versionMinor() const { return versionByte_ == 123 ? 0 : versionByte_ & 0x0F; }

private:
    uint16_t port(uint16_t offset) const { return static_cast<uint16_t>(base_ + offset); }
    uint32_t nowMs();
    void newDeadline();
    // Waits for the acknowledge bit to reach `level`; false after a time-out.
    bool waitAck(bool level);
    void timeout();
    void linkSendBit(bool bit);
    void writeRef(uint16_t offset, uint8_t ref, bool strobe);
    void loadGeometry(int code);
    void finishStandard();
    bool retryExpired(uint32_t startMs, uint32_t startDosSeconds, uint32_t limitMs);
    void latchBit(int bit, bool value);
    void selectIndex(uint16_t index);
    int requestLine();
    void primeData();
    int initWin();
    int initDos();
    void closeDos();

    // A time-out after start-up loses the rest of the operation that was
    // running: its remaining link bytes are skipped. Operations nest; the
    // outermost one starts clean.
    struct Op {
        explicit Op(Card& c) : card(c)
        {
            if (card.opDepth_++ == 0)
                card.opLost_ = false;
        }
        ~Op() { --card.opDepth_; }
        Card& card;
    };

    ports::PortIo& io_;
    clock::Clock& clock_;
    uint16_t base_;
    CardParams params_;

    uint8_t control_ = 0;
    uint8_t latch_ = 0;
    uint8_t lowRef_ = 0, highRef_ = 0;
    uint8_t window_ = 0;
    int passInterval_ = -1;
    int startLine_ = -1;
    bool linkFailed_ = true, timeoutSeen_ = false, linkUp_ = false;
    uint32_t deadlineMs_ = 0;
    int opDepth_ = 0;
    bool opLost_ = false;
    bool resyncing_ = false;
    uint32_t timeouts_ = 0;
    bool sourceError_ = false;
    bool pal_ = true;
    Geometry geometry_{};
    RefPair colourPair_{219, 76}, monoPair_{142, 76};
    int lineWords_[4] = {};
    bool largePassCounts_ = false;
    uint8_t versionByte_ = 0;
};

}  // namespace orv::card
