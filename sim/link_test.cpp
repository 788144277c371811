/*
 * Checks the link state machine first as single transitions from hand-built states, then as whole
 * bytes clocked through strobe edges in both directions.
 */
#include "sim/link.h"

#include <gtest/gtest.h>

namespace orv::sim {
namespace {

using Mode = LinkState::Mode;

TEST(Link, TransitionTable)
{
    struct Case {
        LinkState from;
        LinkEvent event;
        LinkState to;
        bool lineRequest;
        bool dataOut;
    };
    // Each row is one call with no history, so a state deep in a byte, such as bit 7 already
    // shown, can be written down directly. The received byte is not compared here; the round trip
    // below covers it.
    const Case cases[] = {
        // Idle: a start bit begins a byte; data 0 is a line request; falls do nothing.
        {{}, {true, true}, {Mode::Receiving, 0, 0}, false, false},
        {{}, {true, false}, {}, true, false},
        {{}, {false, true}, {}, false, false},
        // Receiving: bits sampled at rising edges, least significant first.
        {{Mode::Receiving, 0, 0}, {true, true}, {Mode::Receiving, 1, 1}, false, false},
        {{Mode::Receiving, 1, 1}, {false, false}, {Mode::Receiving, 1, 1}, false, false},
        {{Mode::Receiving, 1, 1}, {true, false}, {Mode::Receiving, 1, 2}, false, false},
        // Sending: a rising edge shows the bit, the falling edge after it moves on.
        {{Mode::Sending, 0x02, 0, false}, {false, false}, {Mode::Sending, 0x02, 0, false}, false, false},
        {{Mode::Sending, 0x02, 0, false}, {true, false}, {Mode::Sending, 0x02, 0, true}, false, false},
        {{Mode::Sending, 0x02, 0, true}, {false, false}, {Mode::Sending, 0x02, 1, false}, false, false},
        {{Mode::Sending, 0x02, 1, false}, {true, false}, {Mode::Sending, 0x02, 1, true}, false, true},
        {{Mode::Sending, 0x80, 7, true}, {false, false}, {}, false, false},
    };
    for (const Case& c : cases) {
        const LinkStep s = linkNext(c.from, c.event);
        EXPECT_EQ(s.next, c.to);
        EXPECT_EQ(s.lineRequest, c.lineRequest);
        EXPECT_EQ(s.dataOut, c.dataOut);
    }
}

TEST(Link, WholeBytesBothWays)
{
    // 0x5A reads the same in either bit order, so 0x01 and 0x80 are the values that would expose a
    // reversed order.
    for (int byte : {0x00, 0x01, 0x5A, 0x80, 0xFF}) {
        LinkState s;
        std::optional<uint8_t> got;
        auto edge = [&](bool rising, bool data) {
            const LinkStep st = linkNext(s, {rising, data});
            s = st.next;
            if (st.received)
                got = st.received;
            return st.dataOut;
        };
        // The start bit only moves the link to Receiving and is not stored in the byte.
        edge(true, true);
        edge(false, false);
        for (int i = 0; i < 8; ++i) {
            edge(true, (byte >> i) & 1);
            edge(false, false);
        }
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, byte);
        EXPECT_EQ(s.mode, Mode::Idle);

        s = linkSend(static_cast<uint8_t>(byte));
        int back = 0;
        for (int i = 0; i < 8; ++i) {
            // The bit has to be taken at the rising edge, since the fall moves on to the next one.
            // For 0x5A, i = 1, 3, 4 and 6 add 2 + 8 + 16 + 64 = 90.
            back |= edge(true, false) << i;
            edge(false, false);
        }
        EXPECT_EQ(back, byte);
        EXPECT_EQ(s.mode, Mode::Idle);
    }
}

}  // namespace
}  // namespace orv::sim
