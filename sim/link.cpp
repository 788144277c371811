/*
 * Advances the card's end of the link by one strobe edge per call and keeps nothing itself: the
 * caller stores the returned next state and passes it in with the following edge.
 */
#include "sim/link.h"

namespace orv::sim {

LinkState linkSend(uint8_t byte) { return {LinkState::Mode::Sending, byte, 0, false}; }

LinkStep linkNext(const LinkState& s, const LinkEvent& e)
{
    LinkStep out{s, std::nullopt, false, false};
    switch (s.mode) {
    case LinkState::Mode::Idle:
        if (e.rising) {
            if (e.data)
                out.next = {LinkState::Mode::Receiving, 0, 0};
            else
                out.lineRequest = true;
        }
        break;
    case LinkState::Mode::Receiving:
        if (e.rising) {
            // With shift 1 and bit 1, a data 1 gives shift 3 and bit 2.
            out.next.shift = static_cast<uint8_t>(s.shift | (e.data ? 1u << s.bit : 0u));
            out.next.bit = static_cast<uint8_t>(s.bit + 1);
            // The byte is complete at the eighth rising edge, so the falling edge after it already
            // finds Idle and does nothing.
            if (out.next.bit == 8) {
                out.received = out.next.shift;
                out.next = {};
            }
        }
        break;
    case LinkState::Mode::Sending:
        // The falling edge that ends the host's last bit comes before the
        // first rising edge of the answer and moves nothing.
        if (e.rising) {
            out.dataOut = (s.shift >> s.bit) & 1;
            out.next.shown = true;
        } else if (s.shown) {
            out.next.bit = static_cast<uint8_t>(s.bit + 1);
            out.next.shown = false;
            if (out.next.bit == 8)
                out.next = {};
        }
        break;
    }
    return out;
}

}  // namespace orv::sim
