// The card's output side: index and data ports, the output latch sequences
// and the timing generator that turns output words into a video signal.
#include "card/card.h"
#include "ports/ports.h"

namespace orv::card {
namespace {

constexpr uint8_t kLatchPal = 0x2E;
// Differs from the PAL value in bit 6 only.
constexpr uint8_t kLatchNtsc = 0x6E;
constexpr uint16_t kTimingPal[12] = {33, 174, 380, 1920, 10, 15, 49, 625, 104, 926, 1, 16};
constexpr uint16_t kTimingNtsc[12] = {40, 158, 318, 1602, 9, 15, 43, 525, 97, 780, 1, 19};
constexpr uint16_t kTimingStop = 5;
constexpr uint16_t kTimingRun = 0x405;

}  // namespace

void Card::selectIndex(uint16_t index) { io_.out16(port(kPortOutIndex), index); }

// Changes one bit in the copy kept in latch_ and writes the whole byte, so the other bits keep
// their state. The caller must have selected kOutLatch first.
void Card::latchBit(int bit, bool value)
{
    if (value)
        latch_ |= static_cast<uint8_t>(1u << bit);
    else
        latch_ &= static_cast<uint8_t>(~(1u << bit));
    io_.out16(port(kPortOutData), latch_);
}

// The register number and both value bytes travel in the high half of the data word: 1920 (780h)
// goes out as 8000h, then 0700h.
void Card::outputTimingWrite(int r, uint16_t value)
{
    selectIndex(kOutTimingReg);
    io_.out16(port(kPortOutData), static_cast<uint16_t>(r << 8));
    selectIndex(kOutTimingLow);
    io_.out16(port(kPortOutData), static_cast<uint16_t>((value & 0xFF) << 8));
    selectIndex(kOutTimingHigh);
    io_.out16(port(kPortOutData), static_cast<uint16_t>(value & 0xFF00));
    selectIndex(kOutPixels);
}

void Card::outputOn()
{
    selectIndex(kOutLatch);
    latchBit(4, false);
    selectIndex(kOutPixels);
    // Timing-generator set-up.
    latch_ = pal_ ? kLatchPal : kLatchNtsc;
    selectIndex(kOutLatch);
    // The first call also sends the new latch_ value set above, since that assignment writes
    // nothing to the port; the next two pulse bit 4.
    latchBit(4, false);
    latchBit(4, true);
    latchBit(4, false);
    selectIndex(kOutPixels);
    // Register 0 gets the stop word before registers 1 to 12 are loaded and the run word only
    // after the last of them.
    outputTimingWrite(0, kTimingStop);
    const uint16_t* table = pal_ ? kTimingPal : kTimingNtsc;
    for (int r = 1; r <= 12; ++r)
        outputTimingWrite(r, table[r - 1]);
    outputTimingWrite(0, kTimingRun);
}

void Card::outputParked()
{
    selectIndex(kOutLatch);
    latchBit(4, true);
    latchBit(3, false);
    selectIndex(kOutPixels);
}

void Card::recordingStart()
{
    selectIndex(kOutLatch);
    latchBit(3, false);
    latchBit(7, true);
    latchBit(5, false);
    latchBit(0, true);
    // Bit 1 is taken low and then high, so it ends set whatever its earlier state.
    latchBit(1, false);
    latchBit(1, true);
    selectIndex(kOutPixels);
}

// Undoes bits 7 and 3 only; bits 0, 1 and 5 stay as the line sequences left them.
void Card::recordingEnd()
{
    selectIndex(kOutLatch);
    latchBit(7, false);
    latchBit(3, true);
    selectIndex(kOutPixels);
}

void Card::evenLineStart()
{
    selectIndex(kOutLatch);
    latchBit(5, true);
    latchBit(5, false);
    latchBit(0, false);
    selectIndex(kOutPixels);
}

void Card::oddLineStart()
{
    selectIndex(kOutLatch);
    latchBit(2, false);
    selectIndex(kOutPixels);
    // The value is discarded; the read itself is part of the sequence and falls while bit 2 is low
    // and the pixel index is selected.
    io_.in16(port(kPortOutData));
    selectIndex(kOutLatch);
    latchBit(2, true);
    latchBit(0, true);
    selectIndex(kOutPixels);
}

// Selects no index, so it relies on every sequence above ending with kOutPixels selected.
void Card::outputWord(uint16_t word) { io_.out16(port(kPortOutData), word); }

}  // namespace orv::card
