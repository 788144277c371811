#include "sim/sim_card.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "clock/clock.h"
#include "sim/hw.h"

namespace orv::sim {
namespace {

constexpr uint64_t kNever = UINT64_MAX;
constexpr size_t kMaxSamples = 1024;
constexpr int kRegFilters = 11;

// Converter pipeline delay in samples at full, half, quarter and eighth
// resolution, by filter set, standard and path: the sampler starts
// 2 * window - delay samples after the first active pixel. Register 11 bit 2
// selects the second filter set (the one the sources with a narrower
// bandwidth need), whose PAL colour filter is eight pixels shorter and whose
// PAL luminance decimator at quarter resolution is four samples longer; on
// NTSC both sets have the same delays. The delays put the first sample of
// every line window of the geometry tables on the picture's first pixel.
struct PathDelays {
    int colour[4];
    int luma[4];
};
constexpr PathDelays kDelays[2][2] = {
    // Standard filters: PAL, NTSC.
    {{{98, 50, 26, 16}, {92, 48, 24, 16}}, {{80, 40, 24, 12}, {76, 38, 24, 12}}},
    // Register 11 bit 2: PAL, NTSC.
    {{{90, 46, 24, 16}, {92, 48, 28, 16}}, {{80, 40, 24, 12}, {76, 38, 24, 12}}},
};
constexpr uint8_t kReg11NarrowFilters = 0x04;

// Register 8 is the sync separator's slice level, in steps from the sync tip
// of a full-amplitude signal (0) up to the blanking level (200). Line sync is
// found only while the slice lies above the tip of the source's sync pulses
// and below blanking. Nominal tips: PAL 120, NTSC 150 (its sync is shallower
// on this scale); a source with weak sync has its tip higher up.
constexpr int kRegSlice = 8;
constexpr int kBlankingSlice = 200;
constexpr int kNominalTip[2] = {120, 150};
constexpr uint8_t kPowerOnSlice = 160;
constexpr int kRegFlags = 7;
constexpr uint8_t kFlags525Lines = 0x20;

// Control bit 0 switches the luminance path's colour trap in. A trap just
// switched in rings: a disturbance at an eighth of the sampling rate whose
// amplitude (in stored levels) decays with a 70 ms time constant, so it is
// gone after 400 ms. Eighth-resolution samples span whole periods of it and
// average it out; finer ones show it as vertical stripes.
constexpr uint8_t kCtlLumaTrap = 0x01;
constexpr double kRingLevels = 40.0;
constexpr double kRingTauUs = 70'000.0;
constexpr int kRingPeriodPx = 8;

// Reference byte to analogue level: 76 is the black (blanking) level, each
// step above is 255/159 of a level unit, so (235, 76) spans black to peak
// white on the colour inputs.
double refLevel(uint8_t b) { return (b - 76) * (255.0 / 159.0); }
// The luminance input is attenuated so that (165, 76) spans black to white.
constexpr double kLumaGain = 89.0 / 159.0;

}  // namespace

SimCard::SimCard(clock::Clock& clock, CardOptions options, Source* source)
    : clock_(clock), peekable_(clock.isVirtual() ? &clock : nullptr), options_(options), source_(source)
{
    samples_.assign(kMaxSamples, 0);
    reset();
}

void SimCard::reset()
{
    control_ = 0;
    link_ = {};
    ackTarget_ = false;
    ackAtUs_ = 0;
    dataBit_ = false;
    regs_.fill(0);
    regs_[kRegSlice] = kPowerOnSlice;
    pending_ = -1;
    lineActive_ = false;
    passIndex_ = 0;
    prime_ = 0;
    readPos_ = 0;
    latch_ = 0;
    timing_.fill(0);
    recording_ = false;
}

uint64_t SimCard::now()
{
    // Reading the virtual clock through nowMicros would charge a read; the
    // card's own logic must not change the host's time.
    if (peekable_)
        return static_cast<clock::VirtualClock*>(peekable_)->peekMicros();
    return clock_.nowMicros();
}

uint8_t SimCard::status()
{
    const uint64_t t = now();
    uint8_t st = 0;
    const bool ack = t >= ackAtUs_ ? ackTarget_ : !ackTarget_;
    if (ack)
        st |= hw::kStAck;
    if (lineActive_) {
        if (ack && !lineOk_)
            st |= hw::kStData;
    } else if (dataBit_) {
        st |= hw::kStData;
    }
    if (source_) {
        if (!source_->filmAdaptorInUse())
            st |= hw::kStNoFilm;
        if (source_->drawsCardSupply() && source_->poweredByCard())
            st |= hw::kStDc;
        if (source_->video(t))
            st |= hw::kStVideo;
    } else {
        st |= hw::kStNoFilm;
    }
    if (!options_.recorderFitted)
        st |= hw::kStNoRecorder;
    if (options_.standard == Standard::Ntsc)
        st |= hw::kStNtsc;
    return st;
}

uint8_t SimCard::ioRead8(uint16_t port)
{
    switch (port - base_) {
    case hw::kStatus: return status();
    case hw::kPixels: return static_cast<uint8_t>(pixelWord());
    default: return 0xFF;
    }
}

uint16_t SimCard::ioRead16(uint16_t port)
{
    switch (port - base_) {
    case hw::kPixels: return pixelWord();
    case hw::kOutData: return static_cast<uint16_t>(outLines_.size());
    default: return static_cast<uint16_t>(ioRead8(port) | ioRead8(static_cast<uint16_t>(port + 1)) << 8);
    }
}

void SimCard::ioReadString16(uint16_t port, uint16_t* dst, size_t count)
{
    if (port - base_ != hw::kPixels) {
        PortDevice::ioReadString16(port, dst, count);
        return;
    }
    for (size_t i = 0; i < count; ++i)
        dst[i] = pixelWord();
}

void SimCard::ioWrite8(uint16_t port, uint8_t value)
{
    if (port - base_ == hw::kControl)
        writeControl(value);
}

void SimCard::ioWrite16(uint16_t port, uint16_t value)
{
    switch (port - base_) {
    case hw::kControl: writeControl(static_cast<uint8_t>(value)); break;
    case hw::kLowRef: writeRef(true, value); break;
    case hw::kHighRef: writeRef(false, value); break;
    case hw::kOutIndex: index_ = value & 0xFF; break;
    case hw::kOutData: writeOutput(value); break;
    default: break;
    }
}

// ---- link ---------------------------------------------------------------

void SimCard::setAck(bool level, uint64_t atUs)
{
    ackTarget_ = level;
    if (dropAcks_ > 0) {
        --dropAcks_;
        ackAtUs_ = kNever;
        return;
    }
    ackAtUs_ = atUs;
}

void SimCard::writeControl(uint8_t value)
{
    const uint8_t old = control_;
    control_ = value;
    if (!(old & kCtlLumaTrap) && (value & kCtlLumaTrap))
        trapInUs_ = now();
    if ((old & hw::kCtlRun) && !(value & hw::kCtlRun)) {
        // Link reset: the controller forgets the byte in progress.
        link_ = {};
        pending_ = -1;
        lineActive_ = false;
        dataBit_ = false;
        ackTarget_ = false;
        ackAtUs_ = 0;
    }
    if ((old ^ value) & hw::kCtlStrobe)
        strobeEdge((value & hw::kCtlStrobe) != 0);
}

void SimCard::strobeEdge(bool rising)
{
    const uint64_t t = now();
    const uint64_t at = std::max(t + options_.ackLatencyUs, busyUntilUs_);
    if (!rising && lineActive_) {
        if (lineOk_)
            ++passIndex_;
        lineActive_ = false;
        setAck(false, t + options_.ackLatencyUs);
        return;
    }
    const LinkStep step = linkNext(link_, {rising, (control_ & hw::kCtlData) != 0});
    link_ = step.next;
    if (step.lineRequest) {
        lineRequest();
        return;
    }
    dataBit_ = rising && step.dataOut;
    setAck(rising, at);
    if (step.received)
        onByte(*step.received);
}

void SimCard::send(uint8_t byte) { link_ = linkSend(byte); }

void SimCard::onByte(uint8_t b)
{
    const uint64_t t = now();
    // Bounded so that a long run does not grow it without end.
    if (received_.size() < 1'000'000)
        received_.push_back(b);
    if (pending_ >= 0) {
        const int cmd = pending_;
        pending_ = -1;
        if ((cmd & 0xF0) == hw::kCmdRegWrite) {
            writeReg(cmd & 15, b);
        } else if ((cmd & 0xF0) == hw::kCmdRegShort) {
            // The short form clears the high half of a two-byte register.
            regs_[cmd & 15] = b;
            if ((cmd & 15) == hw::kRegStartLow)
                regs_[hw::kRegStartHigh] = 0;
            if ((cmd & 15) == hw::kRegStartLow)
                armPass();
        } else if ((cmd & 0xE0) == hw::kCmdSource) {
            const bool accepted = source_ && source_->command(cmd & 31, b, b == hw::kParamProbe, t, clock_.wallSeconds());
            regs_[hw::kRegSourceStatus] = accepted ? 0 : 1;
            busyUntilUs_ = t + options_.relayUs;
        }
        return;
    }
    if (b >= hw::kCmdQuery) {
        const auto answer = source_ ? source_->query(b & 31, t) : std::nullopt;
        regs_[hw::kRegSourceStatus] = answer ? 0 : 1;
        busyUntilUs_ = t + options_.relayUs;
        send(answer.value_or(0));
        return;
    }
    switch (b & 0xF0) {
    case hw::kCmdRegWrite:
    case hw::kCmdRegShort:
    case hw::kCmdSource:
    case hw::kCmdSource + 0x10:
        pending_ = b;
        return;
    case hw::kCmdRegRead: {
        const int r = b & 15;
        uint8_t v = regs_[r];
        if (r == hw::kRegCounter) {
            const double frames = (t - counterStartUs_) / timing(options_.standard).frameUs;
            v = static_cast<uint8_t>(counterOverride_ ? *counterOverride_ : std::min(255.0, frames));
        }
        send(v);
        return;
    }
    default:
        break;
    }
    switch (b) {
    case hw::kCmdVersion: send(hw::kFirmwareVersion); break;
    case hw::kCmdKeyReg2:
        if (source_)
            regs_[hw::kRegSourceStatus] = source_->command(1, regs_[hw::kRegKey], false, t, clock_.wallSeconds()) ? 0 : 1;
        busyUntilUs_ = t + options_.relayUs;
        break;
    default: break;  // 00h idle, 70h resynchronise: nothing to do
    }
}

void SimCard::writeReg(int r, uint8_t v)
{
    regs_[r] = v;
    if (r == hw::kRegStartLow || r == hw::kRegStartHigh || r == hw::kRegInterval)
        armPass();
    if (r == hw::kRegCounter)
        counterStartUs_ = now();
}

// ---- capture engine -----------------------------------------------------

void SimCard::armPass()
{
    passIndex_ = 0;
    passCursorUs_ = now();
}

void SimCard::lineRequest()
{
    const uint64_t t = now();
    const VideoTiming& vt = timing(options_.standard);
    lineActive_ = true;
    currentLine_ = startLine() + passIndex_ * regs_[hw::kRegInterval];
    lineOk_ = false;
    uint64_t at = t + options_.ackLatencyUs;
    const bool enabled = (regs_[hw::kRegEnable] & hw::kEnableBit) != 0;
    const bool refused = linesUnavailable_ != 0;
    if (linesUnavailable_ > 0)
        --linesUnavailable_;
    if (enabled && !refused && source_ && syncLocked() && currentLine_ < vt.totalLines) {
        // The line is digitized when it next passes on the running signal.
        const double offset = (currentLine_ & 1) * vt.frameUs / 2 + (currentLine_ >> 1) * vt.lineUs + vt.lineUs;
        const double frameStart = std::floor(passCursorUs_ / vt.frameUs) * vt.frameUs;
        double airs = frameStart + offset;
        if (airs < passCursorUs_)
            airs += vt.frameUs;
        const auto airsUs = static_cast<uint64_t>(std::ceil(airs));
        if (source_->video(airsUs) && source_->video(t) && source_->picturePresent(t)) {
            lineOk_ = true;
            passCursorUs_ = airsUs;
            at = std::max(at, airsUs);
        }
    }
    setAck(true, at);
}

bool SimCard::syncLocked() const
{
    const bool pal = options_.standard == Standard::Pal;
    const int tip = syncTip_.value_or(kNominalTip[pal ? 0 : 1]);
    const int slice = regs_[kRegSlice];
    // The line counter runs for 525 lines with register 7 bit 5 set and for
    // 625 lines with it clear; counting the wrong standard it never finds
    // the lines it is asked for.
    const bool counts525 = (regs_[kRegFlags] & kFlags525Lines) != 0;
    return slice > tip && slice < kBlankingSlice && counts525 == !pal;
}

void SimCard::writeRef(bool low, uint16_t value)
{
    const bool strobe = (value & 0x80) != 0;
    window_ = value & 0x7F;
    (low ? lowRef_ : highRef_) = static_cast<uint8_t>(value >> 8);
    if (!low)
        return;
    // The pixel pipeline: a strobe-low write flushes it, the strobe-high
    // write that follows loads the requested line; each edge leaves one
    // stale word in front of the data.
    if (!strobe) {
        prime_ = 1;
    } else if (prime_ == 2) {
        digitizeLine();
        prime_ = 3;
    }
}

void SimCard::digitizeLine()
{
    readPos_ = 0;
    std::fill(samples_.begin(), samples_.end(), 0);
    if (!lineActive_ || !lineOk_ || !source_)
        return;
    ++linesDelivered_;
    const VideoTiming& vt = timing(options_.standard);
    const Frame& pic = source_->picture(now());
    const int row = currentLine_ - vt.rowZeroLine;
    const int chan = (control_ >> hw::kCtlChanShift) & 3;  // 0 R, 1 G, 2 B, 3 luminance
    const int resIdx = (control_ >> hw::kCtlResShift) & 3;
    const int d = 1 << resIdx;
    const int stdIdx = options_.standard == Standard::Pal ? 0 : 1;
    const PathDelays& delays = kDelays[(regs_[kRegFilters] & kReg11NarrowFilters) ? 1 : 0][stdIdx];
    const int latency = (chan == 3 ? delays.luma : delays.colour)[resIdx];

    // Analogue level to converter code for the current references.
    std::array<uint8_t, 256> lut;
    const double lo = refLevel(lowRef_), hi = refLevel(highRef_);
    const double gain = chan == 3 ? kLumaGain : 1.0;
    const double offset = blackOffset_ * (255.0 / 159.0);
    for (int a = 0; a < 256; ++a) {
        const double v = a * gain + offset;
        double code = hi > lo ? 255.0 * (v - lo) / (hi - lo) : (v >= lo ? 255.0 : 0.0);
        lut[a] = static_cast<uint8_t>(std::clamp(std::lround(code), 0L, 255L));
    }
    const uint8_t black = lut[0];
    std::fill(samples_.begin(), samples_.end(), black);
    if (row < 0 || row >= pic.height)
        return;
    const uint8_t* src = pic.row(row);
    const int first = 2 * window_ - latency;
    const double ring = chan == 3 && (control_ & kCtlLumaTrap)
                            ? kRingLevels * std::exp(-static_cast<double>(now() - trapInUs_) / kRingTauUs)
                            : 0.0;
    for (size_t i = 0; i < kMaxSamples; ++i) {
        const int x0 = (first + static_cast<int>(i)) * d;
        if (x0 >= pic.width)
            break;
        int sum = 0;
        double disturbance = 0.0;
        for (int k = 0; k < d; ++k) {
            const int x = x0 + k;
            if (ring >= 0.01)
                disturbance += ring * std::sin(2.0 * std::numbers::pi * (x + 0.5) / kRingPeriodPx);
            if (x < 0 || x >= pic.width)
                continue;
            const uint8_t* p = src + 3 * x;
            sum += chan == 3 ? (77 * p[0] + 150 * p[1] + 29 * p[2] + 128) >> 8 : p[chan];
        }
        int level = (sum + d / 2) / d;
        if (ring >= 0.01)
            level = std::clamp(static_cast<int>(std::lround(level + disturbance / d)), 0, 255);
        samples_[i] = lut[level];
    }
}

uint16_t SimCard::pixelWord()
{
    if (prime_ == 1) {
        prime_ = 2;
        return 0xFFFF;
    }
    if (prime_ == 3) {
        prime_ = 0;
        return 0xFFFF;
    }
    if (readPos_ + 1 >= samples_.size())
        return 0xFFFF;
    const uint16_t w = static_cast<uint16_t>(samples_[readPos_] | samples_[readPos_ + 1] << 8);
    readPos_ += 2;
    return w;
}

// ---- output side --------------------------------------------------------

void SimCard::writeOutput(uint16_t value)
{
    switch (index_) {
    case hw::kOutIdxPixels:
        if (recording_ && !outLines_.empty())
            outLines_.back().push_back(value);
        break;
    case hw::kOutIdxLatch: writeLatch(static_cast<uint8_t>(value)); break;
    case hw::kOutIdxTimingReg: timingSel_ = (value >> 8) & 15; break;
    case hw::kOutIdxTimingLow: timingLow_ = static_cast<uint8_t>(value >> 8); break;
    case hw::kOutIdxTimingHigh: timing_[timingSel_] = static_cast<uint16_t>(timingLow_ | (value & 0xFF00)); break;
    default: break;
    }
}

void SimCard::writeLatch(uint8_t v)
{
    const uint8_t old = latch_;
    latch_ = v;
    const bool wasRec = old & hw::kLatchRecording, isRec = v & hw::kLatchRecording;
    if (!wasRec && isRec) {
        recording_ = true;
        outLines_.clear();
        return;
    }
    if (wasRec && !isRec) {
        finishRecording();
        return;
    }
    // A line starts at the falling edge of bit 5 (even lines) or the rising
    // edge of bit 2 (odd lines).
    const bool bit5Fell = (old & 0x20) && !(v & 0x20);
    const bool bit2Rose = !(old & 0x04) && (v & 0x04);
    if (recording_ && (bit5Fell || bit2Rose))
        outputLineStart();
}

void SimCard::outputLineStart()
{
    // A start with no words since the previous one does not make a line.
    if (outLines_.empty() || !outLines_.back().empty())
        outLines_.emplace_back();
}

void SimCard::finishRecording()
{
    recording_ = false;
    if (!outLines_.empty() && outLines_.back().empty())
        outLines_.pop_back();
    const VideoTiming& vt = timing(options_.standard);
    const bool pal = options_.standard == Standard::Pal;
    // The timing generator must run with the standard's line count for the
    // camera to see a valid signal.
    assembledValid_ = timing_[0] == 0x405 && timing_[8] == vt.totalLines && source_;
    assembled_ = Frame(vt.width, vt.height);
    // The PAL encoder delays colour by two lines: frame row f takes its
    // luminance from line f + 2 and its colour from line f.
    const int lumaDelay = pal ? 2 : 0;
    auto word = [&](int line, int col) -> uint16_t {
        if (line < 0 || line >= static_cast<int>(outLines_.size()))
            return 0x8000;
        const auto& l = outLines_[line];
        const size_t w = static_cast<size_t>(col) + 1;
        return w < l.size() ? l[w] : 0x8000;
    };
    for (int f = 0; f < vt.height; ++f) {
        uint8_t* out = assembled_.row(f);
        // Lines carry R-Y in the first two lines of each group of four and
        // B-Y in the other two; each takes the missing one from its partner.
        const bool isRY = (f & 3) < 2;
        const int partner = f ^ 2;
        for (int x = 0; x < vt.width; ++x) {
            const double y = word(f + lumaDelay, x) & 0xFF;
            const double c0 = (word(f, x) >> 8) - 128.0;
            const double c1 = (word(partner, x) >> 8) - 128.0;
            const double ry = (isRY ? c0 : c1) / 0.71, by = (isRY ? c1 : c0) / 0.402;
            const double r = y + ry, b = y + by;
            const double g = (y - 0.299 * r - 0.114 * b) / 0.587;
            out[3 * x] = static_cast<uint8_t>(std::clamp(std::lround(r), 0L, 255L));
            out[3 * x + 1] = static_cast<uint8_t>(std::clamp(std::lround(g), 0L, 255L));
            out[3 * x + 2] = static_cast<uint8_t>(std::clamp(std::lround(b), 0L, 255L));
        }
    }
    if (source_)
        source_->externalPicture(assembledValid_ ? &assembled_ : nullptr);
}

}  // namespace orv::sim
