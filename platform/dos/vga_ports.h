// Port numbers and register indices of the emulated display adapters.
#pragma once

#include <cstdint>

namespace orv::dos::video {

namespace port {
// First and Count span the whole claimed range, including ports with no name below.
inline constexpr uint16_t First = 0x3B0;
inline constexpr uint16_t Count = 0x30;  // 3B0h..3DFh
// The CRTC answers at this pair while bit 0 of the miscellaneous register is clear, and at 3D4h
// when it is set.
inline constexpr uint16_t MonoCrtcIndex = 0x3B4;
inline constexpr uint16_t MonoCrtcData = 0x3B5;
inline constexpr uint16_t MonoMode = 0x3B8;
inline constexpr uint16_t MonoStatus = 0x3BA;
inline constexpr uint16_t HerculesConfig = 0x3BF;
// Takes index and data in turn through one flip-flop; reading the status port makes the next write
// an index.
inline constexpr uint16_t AttrIndex = 0x3C0;
inline constexpr uint16_t AttrRead = 0x3C1;
// Written here but read back at 3CCh.
inline constexpr uint16_t MiscWrite = 0x3C2;
inline constexpr uint16_t SeqIndex = 0x3C4;
inline constexpr uint16_t SeqData = 0x3C5;
inline constexpr uint16_t DacMask = 0x3C6;
// Reading and writing have separate index ports. The data port moves to the next entry after three
// components.
inline constexpr uint16_t DacReadIndex = 0x3C7;
inline constexpr uint16_t DacWriteIndex = 0x3C8;
inline constexpr uint16_t DacData = 0x3C9;
inline constexpr uint16_t MiscRead = 0x3CC;
// The low four bits select the write bank and the high four the read bank, so 32h writes bank 2
// and reads bank 3.
inline constexpr uint16_t TsengSegment = 0x3CD;
inline constexpr uint16_t GcIndex = 0x3CE;
inline constexpr uint16_t GcData = 0x3CF;
inline constexpr uint16_t CrtcIndex = 0x3D4;
inline constexpr uint16_t CrtcData = 0x3D5;
inline constexpr uint16_t CgaMode = 0x3D8;
inline constexpr uint16_t ColourStatus = 0x3DA;
}  // namespace port

namespace seq {
// setMode fills the sequencer array by position, so these indices and its initialiser must stay in
// the same order.
inline constexpr uint8_t Reset = 0x00;
inline constexpr uint8_t Clocking = 0x01;
inline constexpr uint8_t MapMask = 0x02;
inline constexpr uint8_t CharMap = 0x03;
inline constexpr uint8_t MemoryMode = 0x04;
inline constexpr uint8_t Count = 0x05;
inline constexpr uint8_t Chain4 = 0x08;  // memory mode bit
}  // namespace seq

namespace gc {
// The same holds for the graphics controller: setMode lists its nine values in this order.
inline constexpr uint8_t SetReset = 0x00;
inline constexpr uint8_t EnableSetReset = 0x01;
inline constexpr uint8_t ColourCompare = 0x02;
inline constexpr uint8_t DataRotate = 0x03;
inline constexpr uint8_t ReadMap = 0x04;
inline constexpr uint8_t Mode = 0x05;
inline constexpr uint8_t Misc = 0x06;
inline constexpr uint8_t ColourDontCare = 0x07;
inline constexpr uint8_t BitMask = 0x08;
inline constexpr uint8_t Count = 0x09;
}  // namespace gc

namespace attr {
// The palette takes indices 0 to 0Fh, so its count is also the index of the first control
// register.
inline constexpr uint8_t PaletteCount = 0x10;
inline constexpr uint8_t ModeControl = 0x10;
inline constexpr uint8_t Overscan = 0x11;
inline constexpr uint8_t PlaneEnable = 0x12;
inline constexpr uint8_t HorizontalPan = 0x13;
inline constexpr uint8_t ColourSelect = 0x14;
inline constexpr uint8_t Count = 0x15;
// Sent along with an index on port 3C0h; it is not a register of its own.
inline constexpr uint8_t PaletteAddressSource = 0x20;  // index bit: display on
}  // namespace attr

namespace crtc {
inline constexpr uint8_t MaxScanLine = 0x09;
inline constexpr uint8_t CursorStart = 0x0A;  // bit 5: cursor off
inline constexpr uint8_t CursorEnd = 0x0B;
// The 16-bit start address and cursor address are split over two registers, high byte first.
inline constexpr uint8_t StartHigh = 0x0C;
inline constexpr uint8_t StartLow = 0x0D;
inline constexpr uint8_t CursorHigh = 0x0E;
inline constexpr uint8_t CursorLow = 0x0F;
inline constexpr uint8_t Offset = 0x13;
inline constexpr uint8_t Count = 0x19;
}  // namespace crtc

}  // namespace orv::dos::video
