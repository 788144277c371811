// BIOS keyboard services (INT 16h functions 00h, 01h, 02h) over a key queue
// that the presenter or a test fills.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>

namespace orv::dos {

namespace shift {
inline constexpr uint8_t RightShift = 0x01;
inline constexpr uint8_t LeftShift = 0x02;
inline constexpr uint8_t Ctrl = 0x04;
inline constexpr uint8_t Alt = 0x08;
}  // namespace shift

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
