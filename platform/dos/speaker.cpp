/*
 * Turns port writes into recorded tones. ioWrite8() gathers the divisor and the port 61h bits and
 * calls update() when a value is complete; update() compares the result with the sounding tone,
 * closes that one if it differs and opens the next.
 */
#include "speaker.h"

#include "clock/clock.h"

namespace orv::dos {

void Speaker::attach(ports::SimBus& bus)
{
    timerClaim_ = bus.claim(kTimer2Port, 2, *this);
    controlClaim_ = bus.claim(kSystemControlPort, 1, *this);
}

uint8_t Speaker::ioRead8(uint16_t port)
{
    if (port == kSystemControlPort)
        return control61_;
    return 0xFF;
}

void Speaker::ioWrite8(uint16_t port, uint8_t value)
{
    switch (port) {
    case kTimerControlPort:
        // Channel 2 with low-then-high loading starts a new divisor.
        if ((value & 0xC0) == 0x80)
            lowNext_ = true;
        return;
    case kTimer2Port:
        if (lowNext_)
            divisor_ = static_cast<uint16_t>((divisor_ & 0xFF00) | value);
        else
            divisor_ = static_cast<uint16_t>((divisor_ & 0x00FF) | (value << 8));
        lowNext_ = !lowNext_;
        // Updating on the low byte alone would record a short tone of a mixed divisor.
        if (!lowNext_)
            return;  // wait for the high byte
        break;
    case kSystemControlPort:
        control61_ = value;
        break;
    default:
        return;
    }
    update();
}

void Speaker::update()
{
    const bool on = (control61_ & 3) == 3 && divisor_ != 0;
    const uint32_t hz = divisor_ ? kTimerHz / divisor_ : 0;
    // A tone enters beeps_ only when it ends. A change of pitch sends the sink 0 and then the new
    // frequency; divisors that give the same whole number of hertz do not split the tone.
    if (sounding_ && (!on || hz != current_.frequencyHz)) {
        current_.durationUs = clock_.nowMicros() - current_.startUs;
        beeps_.push_back(current_);
        sounding_ = false;
        if (sink_)
            sink_(0);
    }
    if (on && !sounding_) {
        current_ = {hz, clock_.nowMicros(), 0};
        sounding_ = true;
        if (sink_)
            sink_(hz);
    }
}

}  // namespace orv::dos
