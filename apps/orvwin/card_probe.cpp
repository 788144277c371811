/*
 * Finds out for the Windows program whether a card answers at a chosen base address, and keeps the
 * one that did. MakeCardProbe opens the configured bus once, Probe tries a new card on it, and
 * ProbedCard hands out the card held. That pointer is good only until the next Probe or the end of
 * the probe object.
 */
#include "card_probe.h"

#include "card/card.h"
#include "sim/machine.h"

namespace orv::orvwin {

namespace {

class BusCardProbe : public winapp::CardProbe {
public:
    BusCardProbe(sim::CardBus bus, clock::Clock& clock) : bus_(std::move(bus)), clock_(clock) {}

    bool Probe(int baseIndex) override
    {
        if (!bus_.io)
            return false;
        // This frees the card of the previous probe, so after a failed attempt there is no card at
        // all rather than the old one.
        card_ = std::make_unique<card::Card>(*bus_.io, clock_, card::baseFromIndex(baseIndex));
        if (card_->init() == 0)
            return true;
        card_.reset();
        return false;
    }
    // The card layer does not report the hardware variant yet: the first.
    bool SecondVariant() const override { return false; }
    card::Card* card() const { return card_.get(); }

private:
    // Declared before `card_`, so the card built on this bus is destroyed first.
    sim::CardBus bus_;
    clock::Clock& clock_;
    std::unique_ptr<card::Card> card_;
};

}  // namespace

card::Card* ProbedCard(winapp::CardProbe& probe)
{
    // A probe of another class gives null here, the same answer as when no card was found.
    auto* bus = dynamic_cast<BusCardProbe*>(&probe);
    return bus ? bus->card() : nullptr;
}

std::unique_ptr<winapp::CardProbe> MakeCardProbe(const config::Config& config, clock::Clock& clock)
{
    return std::make_unique<BusCardProbe>(sim::openCardBus(config, clock), clock);
}

}  // namespace orv::orvwin
