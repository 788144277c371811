// Port offsets, register bits and controller commands of the digitizer card,
// as the host side uses them. The only header with the card's raw numbers.
#pragma once

#include <cstdint>

namespace orv::card {

// Port offsets from the base address.
inline constexpr uint16_t kPortControl = 0;    // write, 8 bit
inline constexpr uint16_t kPortStatus = 1;     // read, 8 bit
inline constexpr uint16_t kPortLowRef = 4;     // write, 16 bit: low reference | window
inline constexpr uint16_t kPortHighRef = 6;    // write, 16 bit: high reference | window
inline constexpr uint16_t kPortPixels = 8;     // read, 16 bit
inline constexpr uint16_t kPortOutData = 12;   // read/write, 16 bit
inline constexpr uint16_t kPortOutIndex = 14;  // write, 16 bit

// Control register bits.
inline constexpr uint8_t kCtlStrobe = 0x80;   // link strobe / line request
inline constexpr uint8_t kCtlDataOut = 0x40;  // link data bit from the host
inline constexpr uint8_t kCtlRun = 0x20;      // left set while the link is in use
inline constexpr uint8_t kCtlResMask = 0x18;
inline constexpr uint8_t kCtlChanMask = 0x06;
inline constexpr uint8_t kCtlMonoSwitch = 0x01;

inline constexpr uint8_t kResFull = 0x00, kResHalf = 0x08, kResQuarter = 0x10, kResEighth = 0x18;
inline constexpr uint8_t kChanRed = 0x00, kChanGreen = 0x02, kChanBlue = 0x04, kChanLuma = 0x06;

// Status register bits.
inline constexpr uint8_t kStDataIn = 0x01;       // link data; during a line request: not available
inline constexpr uint8_t kStAck = 0x02;
inline constexpr uint8_t kStFilmAdaptor = 0x04;  // 0 = film adaptor in use
inline constexpr uint8_t kStDcSupply = 0x08;
inline constexpr uint8_t kStNoRecorder = 0x10;   // 0 = recording output fitted
inline constexpr uint8_t kStVideo = 0x40;
inline constexpr uint8_t kStNtsc = 0x80;

// Line window strobe bit in the low byte of +4/+6.
inline constexpr uint16_t kWindowStrobe = 0x80;

// Controller commands (first byte of a link exchange).
inline constexpr uint8_t kCmdIdle = 0x00;
inline constexpr uint8_t kCmdVersion = 0x10;
inline constexpr uint8_t kCmdKeyFromReg2 = 0x20;
inline constexpr uint8_t kCmdRegWrite = 0x40;
inline constexpr uint8_t kCmdRegRead = 0x50;
inline constexpr uint8_t kCmdRegWriteShort = 0x60;
inline constexpr uint8_t kCmdResync = 0x70;
inline constexpr uint8_t kCmdSource = 0xC0;
inline constexpr uint8_t kCmdQuery = 0xE0;

// Controller registers with a fixed meaning for the host.
inline constexpr int kRegKey = 2;
inline constexpr int kRegPassInterval = 3;
inline constexpr int kRegStartLow = 4;
inline constexpr int kRegStartHigh = 5;
inline constexpr int kRegStandard = 6;
inline constexpr int kRegFlags = 7;
inline constexpr int kRegTiming = 8;
inline constexpr int kRegSourceStatus = 9;
inline constexpr int kRegCaptureCounter = 10;
inline constexpr int kRegSetup11 = 11;
inline constexpr int kRegSetup12 = 12;
inline constexpr int kRegEnable = 13;

// Source commands and the query preparation.
inline constexpr int kSrcKey = 1;
inline constexpr int kSrcQueryPrepare = 15;
inline constexpr int kSrcQueryPrepareParam = 150;
inline constexpr int kParamLimit = 0xC0;  // parameters from here on go out as FEh first
inline constexpr int kParamProbe = 0xFE;

// Output-side register indices (+14) and latch bits.
inline constexpr uint16_t kOutPixels = 0;
inline constexpr uint16_t kOutLatch = 8;
inline constexpr uint16_t kOutTimingReg = 12;
inline constexpr uint16_t kOutTimingLow = 13;
inline constexpr uint16_t kOutTimingHigh = 15;
inline constexpr uint16_t kBlankWord = 0x8000;

}  // namespace orv::card
