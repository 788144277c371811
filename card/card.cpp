/*
 * Drives a video capture card through its I/O ports, in two variants chosen by params_.program.
 * Register accesses and source commands are built from single bytes, which linkSendByte and
 * linkReceiveByte move bit by bit with a strobe and acknowledge handshake; picture lines use the
 * same handshake but come as words from the pixel port. control_ mirrors the control port, and
 * linkFailed_, opLost_ and timeouts_ carry a time-out up to the callers. init has to come first,
 * since it starts the controller and sets linkUp_, which allows later time-outs to be recovered
 * from; close undoes that.
 */
#include "card/card.h"

#include "clock/clock.h"
#include "ports/ports.h"

namespace orv::card {
namespace {

constexpr uint32_t kWinByteTimeoutMs = 5000;
// At about 18.2 BIOS ticks a second, 110 ticks are roughly 6 s.
constexpr uint32_t kDosByteTimeoutTicks = 110;
constexpr uint32_t kDosRetrySeconds = 3;
constexpr int kLineAttempts = 4;
constexpr int kLineTestStartLine = 201;

// Turns the codes 1, 2 and 4 into indexes 0, 1 and 2 for the line-width and pass-count tables;
// whatever else comes in selects the last entry, so the index stays in range.
constexpr int codeIndex(int code)
{
    switch (code) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    default: return 3;
    }
}

}  // namespace

// Index 4 gives 0x300; an index outside 0 to 7 falls back to 0x220.
uint16_t baseFromIndex(int index)
{
    // The list "220h240h260h280h300h320h340h360h": the hexadecimal digits in
    // front of the index-th "h".
    static constexpr uint16_t kBases[8] = {0x220, 0x240, 0x260, 0x280, 0x300, 0x320, 0x340, 0x360};
    return kBases[index < 0 || index > 7 ? 0 : index];
}

// No port is touched here. The lookup result is dereferenced directly, so geometryFor must know
// kCodeStandard for both programs.
Card::Card(ports::PortIo& io, clock::Clock& clock, uint16_t base, CardParams params)
    : io_(io), clock_(clock), base_(base), params_(params)
{
    geometry_ = *geometryFor(params_.program, kCodeStandard);
}

uint32_t Card::nowMs()
{
    // The DOS program keeps its deadlines in BIOS ticks, the Windows one in milliseconds.
    return params_.program == Program::Dos ? clock_.dosTicks() : clock_.tickCountMs();
}

// Sets one limit for all the handshakes of a byte, not one per bit, in whichever unit nowMs
// returns.
void Card::newDeadline()
{
    deadlineMs_ = nowMs() + (params_.program == Program::Dos ? kDosByteTimeoutTicks : kWinByteTimeoutMs);
}

// Waits in units of 1/60 s: 2 ticks are 33 ms, 5 are 83 ms. The unsigned subtraction stays right
// when the millisecond counter wraps.
void Card::tickDelay(uint32_t ticks)
{
    const uint32_t ms = ticks * 1000 / 60;
    const uint32_t start = clock_.tickCountMs();
    while (clock_.tickCountMs() - start < ms)
        clock_.waitMicros(1000);
}

// Every write to the control port goes through here, so control_ matches what was last sent.
// controlSet and controlClear rely on that, as they change bits of the copy and do not read the
// port.
void Card::controlWrite(uint8_t value)
{
    control_ = value;
    if (params_.program == Program::Dos)
        io_.out16(port(kPortControl), value);
    else
        io_.out8(port(kPortControl), value);
}

void Card::controlSet(uint8_t mask) { controlWrite(control_ | mask); }
void Card::controlClear(uint8_t mask) { controlWrite(control_ & ~mask); }
uint8_t Card::statusRead() { return io_.in8(port(kPortStatus)); }

// Polls the status pollsPerCheck times between two looks at the clock, so an acknowledgement is
// still noticed in the first batch even if the deadline has passed.
bool Card::waitAck(bool level)
{
    for (;;) {
        for (uint32_t i = 0; i < params_.pollsPerCheck; ++i)
            if (((statusRead() & kStAck) != 0) == level)
                return true;
        // The signed difference survives a wrap of the counter: with a deadline of 0xFFFFFFF0 and
        // a time of 0x10 it is 32, hence expired.
        if (static_cast<int32_t>(nowMs() - deadlineMs_) > 0) {
            timeout();
            return false;
        }
    }
}

// Records the time-out and, once init has succeeded, tries to revive the link. timeouts_ lets
// callers notice a time-out even after a successful recovery has cleared linkFailed_.
void Card::timeout()
{
    linkFailed_ = true;
    timeoutSeen_ = true;
    ++timeouts_;
    // A controller that does not even take the resynchronisation stays failed
    // rather than being reset again and again.
    if (!linkUp_ || resyncing_)
        return;
    // Reset the controller's link and resynchronise; the running byte is lost.
    controlWrite(0x00);
    // control_ now holds kCtlRun alone; resolution and channel bits are gone until they are set
    // again.
    controlWrite(kCtlRun);
    // linkSendByte sends nothing while linkFailed_ or opLost_ is set, so the first is cleared
    // before the resync byte and the second is set only after it. If that byte times out too, the
    // nested call sets linkFailed_ again and returns early.
    linkFailed_ = false;
    resyncing_ = true;
    linkSendByte(kCmdResync);
    resyncing_ = false;
    opLost_ = true;
}

// The data bit is on the port before the strobe rises and is held until the acknowledgement; then
// both drop and the acknowledgement has to fall before the next bit.
void Card::linkSendBit(bool bit)
{
    if (bit)
        control_ |= kCtlDataOut;
    else
        control_ &= ~kCtlDataOut;
    controlWrite(control_);
    controlSet(kCtlStrobe);
    waitAck(true);
    controlClear(kCtlDataOut);
    controlClear(kCtlStrobe);
    waitAck(false);
}

// Sends a leading 1 and then eight bits, lowest first: 0x05 goes out as 1, then 1 0 1 0 0 0 0 0. A
// time-out ends the byte.
void Card::linkSendByte(uint8_t byte)
{
    Op op(*this);
    if (linkFailed_ || opLost_)
        return;
    newDeadline();
    const uint32_t before = timeouts_;
    linkSendBit(true);
    for (int i = 0; i < 8 && timeouts_ == before; ++i)
        linkSendBit((byte >> i) & 1);
}

// Collects eight bits, lowest first, sampling each while the strobe is still up. A result of 0 may
// also mean a failure, so callers that care compare timeouts_ or check the link flags.
uint8_t Card::linkReceiveByte()
{
    Op op(*this);
    if (linkFailed_ || opLost_)
        return 0;
    newDeadline();
    const uint32_t before = timeouts_;
    uint8_t value = 0;
    for (int i = 0; i < 8; ++i) {
        controlSet(kCtlStrobe);
        const bool ok = waitAck(true);
        const uint8_t st = statusRead();
        if (ok && (st & kStDataIn))
            value |= static_cast<uint8_t>(1u << i);
        controlClear(kCtlStrobe);
        if (ok)
            waitAck(false);
        // Bits after a failure count as 0 and no more strobes go out.
        if (timeouts_ != before)
            break;
    }
    return value;
}

// The register number travels in the low four bits of the command byte, and the value follows as a
// second byte.
void Card::regWrite(int r, uint8_t value)
{
    Op op(*this);
    linkSendByte(static_cast<uint8_t>(kCmdRegWrite + (r & 15)));
    linkSendByte(value);
}

void Card::regWriteShort(int r, uint8_t value)
{
    Op op(*this);
    linkSendByte(static_cast<uint8_t>(kCmdRegWriteShort + (r & 15)));
    linkSendByte(value);
}

uint8_t Card::regRead(int r)
{
    Op op(*this);
    if (linkFailed_)
        return 0;
    linkSendByte(static_cast<uint8_t>(kCmdRegRead + (r & 15)));
    return linkReceiveByte();
}

// Reads, changes and writes back, so the other bits survive: setting 0x80 in 0x14 writes 0x94.
void Card::regChangeBits(bool set, uint8_t mask, int r)
{
    Op op(*this);
    const uint8_t v = regRead(r);
    regWrite(r, set ? v | mask : v & ~mask);
}

uint8_t Card::firmwareVersion()
{
    Op op(*this);
    if (linkFailed_)
        return 0;
    linkSendByte(kCmdVersion);
    return linkReceiveByte();
}

// Leaves its outcome in sourceError_. A parameter below kParamLimit goes out directly; a larger
// one is sent only after the same command with kParamProbe was accepted.
void Card::sourceCommand(int c, int p)
{
    Op op(*this);
    const uint32_t before = timeouts_;
    const auto cmd = static_cast<uint8_t>(kCmdSource + (c & 31));
    const bool probe = p >= kParamLimit;
    linkSendByte(cmd);
    linkSendByte(static_cast<uint8_t>(probe ? kParamProbe : p));
    auto checkStatus = [this, before] {
        const uint8_t st = regRead(kRegSourceStatus);
        // A time-out or a failed link reads as 0 here; it still must not
        // count as accepted.
        sourceError_ = st != 0 || linkFailed_ || opLost_ || timeouts_ != before;
        // Resets the status so that it is not taken for the result of a later command.
        if (st != 0)
            regWrite(kRegSourceStatus, 0);
    };
    checkStatus();
    if (sourceError_ || !probe)
        return;
    // FEh was accepted: now the real parameter.
    linkSendByte(cmd);
    linkSendByte(static_cast<uint8_t>(p));
    checkStatus();
}

// The value counts only if sourceError_ is false afterwards. A refused prepare command returns 0
// without sending the query.
uint8_t Card::sourceQuery(int c)
{
    Op op(*this);
    sourceCommand(kSrcQueryPrepare, kSrcQueryPrepareParam);
    if (sourceError_)
        return 0;
    const uint32_t before = timeouts_;
    linkSendByte(static_cast<uint8_t>(kCmdQuery + (c & 31)));
    const uint8_t value = linkReceiveByte();
    const uint8_t st = regRead(kRegSourceStatus);
    sourceError_ = st != 0 || linkFailed_ || opLost_ || timeouts_ != before;
    if (st != 0)
        regWrite(kRegSourceStatus, 0);
    return value;
}

// The DOS variant ignores limitMs and counts whole seconds of 18 ticks. Starting at tick 100
// (second 5), it expires at tick 162 (second 9), as the difference must exceed 3.
bool Card::retryExpired(uint32_t startMs, uint32_t startDosSeconds, uint32_t limitMs)
{
    if (params_.program == Program::Dos)
        return clock_.dosTicks() / 18 - startDosSeconds > kDosRetrySeconds;
    return clock_.tickCountMs() - startMs >= limitMs;
}

// Tries at least once, even with a limit of 0, and the last attempt decides: a command accepted
// after the limit still returns kOk.
int Card::sourceCommandRetry(int c, int parameter, uint32_t limitMs)
{
    const uint32_t startMs = clock_.tickCountMs();
    const uint32_t startS = clock_.dosTicks() / 18;
    for (;;) {
        sourceCommand(c, parameter);
        if (retryExpired(startMs, startS, limitMs))
            return sourceError_ ? kNotAccepted : kOk;
        if (!sourceError_)
            return kOk;
    }
}

QueryResult Card::sourceQueryRetry(int c, uint32_t limitMs)
{
    const uint32_t startMs = clock_.tickCountMs();
    const uint32_t startS = clock_.dosTicks() / 18;
    for (;;) {
        const uint8_t v = sourceQuery(c);
        if (retryExpired(startMs, startS, limitMs))
            return sourceError_ ? QueryResult{kNotAccepted, 0} : QueryResult{kOk, v};
        if (!sourceError_)
            return {kOk, v};
    }
}

// Two DOS models take the key through a register and one command byte; there only a failed link is
// reported, with no retry and no status check.
int Card::sourceKey(int k)
{
    const bool viaReg2 = params_.program == Program::Dos &&
                         (params_.dosModel == DosModel::Orv100 || params_.dosModel == DosModel::PV700);
    if (!viaReg2)
        return sourceCommandRetry(kSrcKey, k, 4000);
    regWrite(kRegKey, static_cast<uint8_t>(k));
    linkSendByte(kCmdKeyFromReg2);
    return linkFailed_ ? kLinkTimeout : kOk;
}

// Sends two digits and then key 11, with key 10 standing for the digit 0: 7 becomes 10, 7, 11 and
// 20 becomes 2, 10, 11. n has to be within 0 to 99. All three keys are sent even if one fails.
int Card::sourceKeyNumber(int n)
{
    const int tens = n / 10, units = n % 10;
    int r = sourceKey(tens == 0 ? 10 : tens);
    r |= sourceKey(units == 0 ? 10 : units);
    r |= sourceKey(11);
    return r ? kNotAccepted : kOk;
}

// Skips the register write when the value is unchanged, but forgets the start line in either case,
// so lineTest sends it again.
void Card::setPassInterval(int n)
{
    if (n != passInterval_) {
        regWrite(kRegPassInterval, static_cast<uint8_t>(n));
        passInterval_ = n;
    }
    startLine_ = -1;
}

// Lines up to 255 need one short write; 300, which is 0x12C, goes out as 0x2C and then 0x01.
int Card::setStartLine(int line)
{
    Op op(*this);
    startLine_ = line;
    if (line <= 255) {
        regWriteShort(kRegStartLow, static_cast<uint8_t>(line));
    } else {
        regWrite(kRegStartLow, static_cast<uint8_t>(line & 0xFF));
        regWrite(kRegStartHigh, static_cast<uint8_t>(line >> 8));
    }
    return linkFailed_ ? kLinkTimeout : kOk;
}

void Card::setResolution(uint8_t bits)
{
    controlClear(kCtlResMask);
    controlSet(bits & kCtlResMask);
}

void Card::selectChannel(uint8_t bits)
{
    controlClear(kCtlChanMask);
    controlSet(bits & kCtlChanMask);
}

// The reference fills the high byte and the window with its strobe bit the low one, so each
// reference write also sends the window again.
void Card::writeRef(uint16_t offset, uint8_t ref, bool strobe)
{
    io_.out16(port(offset), static_cast<uint16_t>(ref << 8 | window_ | (strobe ? kWindowStrobe : 0)));
}

void Card::setReferences(RefPair pair)
{
    lowRef_ = pair.low;
    highRef_ = pair.high;
    writeRef(kPortLowRef, lowRef_, true);
    writeRef(kPortHighRef, highRef_, true);
    tickDelay(2);
}

void Card::setRefsAndChannel(bool colour)
{
    setReferences(colour ? colourPair_ : monoPair_);
    selectChannel(colour ? kChanRed : kChanLuma);
}

// Unless it timed out, the strobe is still up on return, and the caller has to lower it and wait
// for the acknowledgement to fall. Here a set kStDataIn means that no line is ready.
int Card::requestLine()
{
    controlSet(kCtlStrobe);
    if (!waitAck(true))
        return kLinkTimeout;
    if (statusRead() & kStDataIn)
        return kLineNotAvailable;
    return kOk;
}

void Card::primeData()
{
    // The pixel pipeline delivers one stale word after each strobe edge.
    writeRef(kPortLowRef, lowRef_, false);
    io_.in16(port(kPortPixels));
    writeRef(kPortLowRef, lowRef_, true);
    io_.in16(port(kPortPixels));
}

// dst must have room for `words` 16-bit words. A line that is not ready is asked for up to four
// times, as long as kStVideo stays set. If only the closing handshake fails, dst is filled but
// kLinkTimeout is returned.
int Card::readLine(uint16_t* dst, size_t words)
{
    for (int attempt = 1;; ++attempt) {
        const int r = requestLine();
        if (r == kLinkTimeout)
            return r;
        if (r == kOk)
            break;
        controlClear(kCtlStrobe);
        waitAck(false);
        if (attempt == kLineAttempts || !(statusRead() & kStVideo))
            return kLineNotAvailable;
    }
    primeData();
    io_.ins16(port(kPortPixels), dst, words);
    controlClear(kCtlStrobe);
    return waitAck(false) ? kOk : kLinkTimeout;
}

// Returns 1 if a line was ready, 0 if not and 2 after a time-out. The pass interval is left at 0
// and the resolution at full.
int Card::lineTest()
{
    setPassInterval(0);
    if ((control_ & kCtlResMask) != kResFull)
        setResolution(kResFull);
    if (startLine_ != kLineTestStartLine)
        setStartLine(kLineTestStartLine);
    const int r = requestLine();
    if (r == kLinkTimeout)
        return 2;
    if (r == kLineNotAvailable) {
        controlClear(kCtlStrobe);
        waitAck(false);
        return 0;
    }
    primeData();
    controlClear(kCtlStrobe);
    return waitAck(false) ? 1 : 2;
}

// An unknown code keeps the geometry already loaded.
void Card::loadGeometry(int code)
{
    if (auto g = geometryFor(params_.program, code))
        geometry_ = *g;
}

// Derives the reference pairs, window and line lengths from geometry_ and pal_, so both must be
// settled before. Two pixels share a word, hence the halved widths.
void Card::finishStandard()
{
    colourPair_ = geometry_.colourPair;
    monoPair_ = geometry_.monoPair;
    setLineWindow(geometry_.colourOffsets.full);
    lineWords_[0] = geometry_.full.width / 2;
    lineWords_[1] = geometry_.half.width / 2;
    lineWords_[2] = geometry_.quarter.width / 2;
    lineWords_[3] = pal_ ? 47 : 39;
}

int Card::lineWords(int code) const { return lineWords_[codeIndex(code)]; }

int Card::passCount(int code) const
{
    static constexpr int kNormal[4] = {18, 16, 16, 16};
    static constexpr int kLarge[4] = {28, 24, 24, 24};
    return (largePassCounts_ ? kLarge : kNormal)[codeIndex(code)];
}

void Card::setLargePassCounts(bool large) { largePassCounts_ = large; }

// Adding ntsc picks the second of two neighbouring geometry codes. The geometry is loaded before
// kRegTiming is written because the value comes from it. Other kinds only repeat finishStandard.
void Card::setVideoStandard(int kind)
{
    const int ntsc = pal_ ? 0 : 1;
    if (kind == 0) {
        regWrite(0, 202);
        regWrite(1, 177);
        regWrite(kRegSetup11, 4);
        regWrite(kRegSetup12, 0);
        loadGeometry(kCodeReg11 + ntsc);
        regWrite(kRegTiming, static_cast<uint8_t>(geometry_.reg8First));
    } else if (kind == 1 || kind == 2) {
        regWrite(0, 202);
        regWrite(1, 177);
        regWrite(kRegSetup12, 0);
        loadGeometry(kCodeStandard + ntsc);
        regWrite(kRegTiming, static_cast<uint8_t>(geometry_.reg8First));
    }
    finishStandard();
}

void Card::setVideoStandardForModel(DosModel model)
{
    const int ntsc = pal_ ? 0 : 1;
    int code = kCodeStandard;
    switch (model) {
    case DosModel::Orv100:
        break;
    case DosModel::PV700:
        regWrite(0, 134);
        regWrite(1, 127);
        regWrite(kRegSetup12, 2);
        regWrite(kRegSetup11, 0);
        regWrite(kRegTiming, 158);
        break;
    case DosModel::TK900:
        regWrite(0, 202);
        regWrite(1, 177);
        regWrite(kRegSetup12, 0);
        regWrite(kRegSetup11, 0);
        break;
    default:
        regWrite(0, 202);
        regWrite(1, 177);
        regWrite(kRegSetup11, 4);
        regWrite(kRegSetup12, 0);
        code = kCodeReg11;
        break;
    }
    loadGeometry(code + ntsc);
    regWrite(kRegTiming, static_cast<uint8_t>(geometry_.reg8First));
    finishStandard();
}

int Card::init() { return params_.program == Program::Dos ? initDos() : initWin(); }

int Card::initWin()
{
    // While linkUp_ is false a time-out starts no recovery: linkFailed_ stays set and the
    // remaining link bytes of the start-up are skipped.
    linkUp_ = false;
    pal_ = (statusRead() & kStNtsc) == 0;
    colourPair_ = {219, 76};
    monoPair_ = {142, 76};
    controlSet(kCtlRun | kCtlMonoSwitch);
    tickDelay(4);
    controlWrite(0x00);
    controlSet(kCtlRun | kCtlMonoSwitch);
    tickDelay(4);
    linkFailed_ = false;
    timeoutSeen_ = false;
    // With -1 in both caches the first real value is written to the card.
    passInterval_ = -1;
    startLine_ = -1;
    if ((statusRead() & kStNoRecorder) == 0)
        outputParked();
    writeRef(kPortLowRef, 0, true);
    writeRef(kPortHighRef, 220, true);
    lowRef_ = 0;
    highRef_ = 220;
    regChangeBits(true, 0x04, kRegFlags);
    regChangeBits(!pal_, 0x20, kRegFlags);
    regWrite(kRegStandard, pal_ ? 94 : 246);
    setLineWindow(0);
    controlClear(kCtlMonoSwitch);
    setPassInterval(10);
    setResolution(kResFull);
    regWrite(kRegSourceStatus, 0);
    regChangeBits(true, 0x80, kRegEnable);
    loadGeometry(kCodeStandard + (pal_ ? 0 : 1));
    regWrite(kRegTiming, static_cast<uint8_t>(geometry_.reg8First));
    if (!linkFailed_)
        linkUp_ = true;
    largePassCounts_ = false;
    return timeoutSeen_ ? 1 : 0;
}

int Card::initDos()
{
    // Marked as failed so that no link byte goes out before the controller has been started and
    // given 100 ms.
    linkFailed_ = true;
    linkUp_ = false;
    timeoutSeen_ = false;
    passInterval_ = -1;
    startLine_ = -1;
    pal_ = (statusRead() & kStNtsc) == 0;
    if ((statusRead() & kStNoRecorder) == 0)
        outputParked();
    colourPair_ = {219, 76};
    monoPair_ = {142, 76};
    controlWrite(0x00);
    writeRef(kPortLowRef, 76, true);
    writeRef(kPortHighRef, 142, true);
    lowRef_ = 76;
    highRef_ = 142;
    controlSet(kCtlRun | kCtlMonoSwitch);
    clock_.waitMicros(100'000);
    linkFailed_ = false;
    firmwareVersion();
    const uint8_t flags = regRead(kRegFlags);
    // Sets 0x04 and makes 0x20 follow the video standard: flags of 0x21 become 0x05 for PAL and
    // 0x25 for NTSC.
    regWrite(kRegFlags, static_cast<uint8_t>((flags | 0x04) & ~0x20) | (pal_ ? 0 : 0x20));
    regWrite(kRegStandard, pal_ ? 94 : 246);
    setLineWindow(0);
    controlClear(kCtlMonoSwitch);
    regWrite(kRegPassInterval, 10);
    passInterval_ = 10;
    setResolution(kResFull);
    regChangeBits(true, 0x80, kRegEnable);
    linkSendByte(kCmdIdle);
    linkUp_ = !linkFailed_;
    versionByte_ = firmwareVersion();
    pal_ = (statusRead() & kStNtsc) == 0;
    // TK400 takes the default branch, which writes both setup registers, so the two writes of
    // `setup` must come after this call.
    setVideoStandardForModel(DosModel::TK400);
    const uint8_t setup = params_.dosModel == DosModel::PV700 ? 2 : 0;
    regWrite(kRegSetup12, setup);
    regWrite(kRegSetup11, setup);
    regWrite(kRegSourceStatus, 0);
    largePassCounts_ = false;
    return linkFailed_ || timeoutSeen_ ? 1 : 0;
}

void Card::close()
{
    if (params_.program == Program::Dos) {
        closeDos();
        return;
    }
    regChangeBits(false, 0x80, kRegEnable);
    if (!linkFailed_)
        linkSendByte(kCmdIdle);
    controlWrite(0x00);
    tickDelay(5);
    linkUp_ = false;
}

void Card::closeDos()
{
    regChangeBits(false, 0x80, kRegEnable);
    if (!linkFailed_) {
        linkSendByte(kCmdIdle);
        // Blocks further link bytes until init runs again.
        linkFailed_ = true;
    }
    controlWrite(0x00);
    clock_.waitMicros(50'000);
    linkUp_ = false;
}

}  // namespace orv::card
