// The card's end of the bit-serial link, as a pure state machine.
//
// Host to card: the host raises the strobe with a start bit 1 on the data
// line, then eight data bits, least significant first; the card samples the
// data at each rising strobe edge. Card to host: no start bit; at each rising
// edge the card puts the next bit (least significant first) on status bit 0.
// A rising strobe with data 0 while idle is a line request, not a link bit.
#pragma once

#include <cstdint>
#include <optional>

namespace orv::sim {

struct LinkState {
    enum class Mode : uint8_t { Idle, Receiving, Sending };
    Mode mode = Mode::Idle;
    uint8_t shift = 0;  // bits received so far, or the byte being sent
    uint8_t bit = 0;    // next bit index
    bool shown = false; // sending: the current bit is on the line (a rising edge came)
    bool operator==(const LinkState&) const = default;
};

struct LinkEvent {
    bool rising = false;  // strobe edge: rising or falling
    bool data = false;    // host data line at the edge
};

struct LinkStep {
    LinkState next;
    std::optional<uint8_t> received;  // a complete byte from the host
    bool lineRequest = false;         // rising edge in idle with data 0
    bool dataOut = false;             // bit shown to the host after a rising edge
};

LinkStep linkNext(const LinkState& state, const LinkEvent& event);
// Starts sending `byte` to the host.
LinkState linkSend(uint8_t byte);

}  // namespace orv::sim
