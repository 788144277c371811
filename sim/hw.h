// The simulated card's own view of its registers. These are the hardware's
// numbers, defined here again so that the simulator never includes the
// host-side card layer.
#pragma once

#include <cstdint>

namespace orv::sim::hw {

inline constexpr uint16_t kPortCount = 16;
inline constexpr uint16_t kControl = 0, kStatus = 1, kLowRef = 4, kHighRef = 6, kPixels = 8;
inline constexpr uint16_t kOutData = 12, kOutIndex = 14;

inline constexpr uint8_t kCtlStrobe = 0x80, kCtlData = 0x40, kCtlRun = 0x20;
inline constexpr uint8_t kCtlResShift = 3, kCtlChanShift = 1;

inline constexpr uint8_t kStData = 0x01, kStAck = 0x02, kStNoFilm = 0x04, kStDc = 0x08;
inline constexpr uint8_t kStNoRecorder = 0x10, kStVideo = 0x40, kStNtsc = 0x80;

inline constexpr uint8_t kCmdIdle = 0x00, kCmdVersion = 0x10, kCmdKeyReg2 = 0x20, kCmdRegWrite = 0x40;
inline constexpr uint8_t kCmdRegRead = 0x50, kCmdRegShort = 0x60, kCmdResync = 0x70;
inline constexpr uint8_t kCmdSource = 0xC0, kCmdQuery = 0xE0;
inline constexpr uint8_t kParamProbe = 0xFE;

inline constexpr int kRegKey = 2, kRegInterval = 3, kRegStartLow = 4, kRegStartHigh = 5;
inline constexpr int kRegSourceStatus = 9, kRegCounter = 10, kRegEnable = 13;
inline constexpr uint8_t kEnableBit = 0x80;

// Firmware version 2.1 as two BCD digits.
inline constexpr uint8_t kFirmwareVersion = 0x21;

inline constexpr uint16_t kOutIdxPixels = 0, kOutIdxLatch = 8, kOutIdxTimingReg = 12;
inline constexpr uint16_t kOutIdxTimingLow = 13, kOutIdxTimingHigh = 15;
// Output latch bits the recorder acts on.
inline constexpr uint8_t kLatchRecording = 0x80, kLatchParked = 0x10;

}  // namespace orv::sim::hw
