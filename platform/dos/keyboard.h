// BIOS keyboard services (INT 16h functions 00h, 01h, 02h) over a key queue
// that the presenter or a test fills.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace orv::dos {

namespace shift {
inline constexpr uint8_t RightShift = 0x01;
inline constexpr uint8_t LeftShift = 0x02;
inline constexpr uint8_t Ctrl = 0x04;
inline constexpr uint8_t Alt = 0x08;
}  // namespace shift

// BIOS key words (scan code high, character low) of keys without a character.
namespace key {
inline constexpr uint16_t Enter = 0x1C0D;
inline constexpr uint16_t Esc = 0x011B;
inline constexpr uint16_t Backspace = 0x0E08;
inline constexpr uint16_t Tab = 0x0F09;
inline constexpr uint16_t Up = 0x4800;
inline constexpr uint16_t Down = 0x5000;
inline constexpr uint16_t Left = 0x4B00;
inline constexpr uint16_t Right = 0x4D00;
inline constexpr uint16_t PgUp = 0x4900;
inline constexpr uint16_t PgDn = 0x5100;
inline constexpr uint16_t Home = 0x4700;
inline constexpr uint16_t End = 0x4F00;
inline constexpr uint16_t Insert = 0x5200;
inline constexpr uint16_t Delete = 0x5300;
inline constexpr uint16_t F1 = 0x3B00;  // F1..F10 follow: 3Bh..44h
inline constexpr uint16_t F11 = 0x8500;
inline constexpr uint16_t F12 = 0x8600;
}  // namespace key

// The key word a US keyboard gives for a printable character; 0 for none.
uint16_t biosKeyForChar(char c);
// "Enter", "Esc", "F1".."F12", "Up", "PgDn", ... without regard to case.
std::optional<uint16_t> biosKeyForName(std::string_view name);
// A key script: characters stand for themselves, {Name} for a named key and
// "{{" for "{". Throws std::invalid_argument for an unknown name.
std::vector<uint16_t> parseKeyScript(std::string_view script);

class Keyboard {
public:
    // The BIOS buffer holds 15 keys; more are dropped.
    static constexpr size_t kQueueKeys = 15;

    // key: scan code in the high byte, character in the low byte.
    bool push(uint16_t key);
    void setShiftState(uint8_t flags) { shift_ = flags; }

    // Function 01h: whether a key waits, and which (it stays queued).
    bool peek(uint16_t& key);
    // Function 00h: takes the next key, waiting for one. While the queue is
    // empty the wait hook runs (the presenter pumps host events); when there
    // is no hook or it reports that no input can come, 0 is returned.
    uint16_t read();
    // Function 02h.
    uint8_t shiftState() const { return shift_; }

    void setWaitHook(std::function<bool()> hook) { wait_ = std::move(hook); }
    void setPollHook(std::function<void()> hook) { poll_ = std::move(hook); }
    size_t queued() const { return queue_.size(); }

private:
    std::deque<uint16_t> queue_;
    uint8_t shift_ = 0;
    std::function<bool()> wait_;
    std::function<void()> poll_;
};

}  // namespace orv::dos
