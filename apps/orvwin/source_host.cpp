/*
 * Connects the shell to the source objects of the card layer. CreateSource copies settings from
 * the shell's preference block into prefs_, picks card and digitizer for the context and has
 * createSource fill source_. The state queries and Poll then go to that object, and give a neutral
 * result or do nothing while there is none. The source is released before the digitizer it was
 * given.
 */
#include "source_host.h"

#include "card/digitize/digitizer.h"
#include "card/source/create_source.h"
#include "card/source/source.h"
#include "winapp/prefs.h"
#include "winapp/shell_state.h"
#include "winapp/wait_cursor.h"

namespace orv::orvwin {

namespace {

class ShellSourceUi : public source::SourceUi {
public:
    void stepCursor() override { winapp::StepWaitCursor(); }
};

class Sources : public winapp::SourceHost {
public:
    // prefs_ and ui_ are declared ahead of ctx_, so both are already built when ctx_ is
    // initialised from them.
    Sources(clock::Clock& clock, std::function<card::Card*()> card)
        : card_(std::move(card)), ctx_{clock, prefs_, ui_, nullptr, nullptr}
    {
    }

    void CreateSource(int type, int state, bool demo) override
    {
        using namespace winapp;
        // The settings are read again at each creation, so a change in the preference block takes
        // effect with the next source, not with the current one.
        const uint8_t* block = shell().prefs;
        prefs_.sourceKind = type;
        prefs_.lineTestDetection = GetWord(block, pref::kLineTest) != 0;
        prefs_.startBusyTicks = GetWord(block, pref::kTk900StartBusy);
        prefs_.stepPendingBusyTicks = GetWord(block, pref::kKeypadBusy);
        prefs_.demoAttachState = GetWord(block, pref::kDemoAttachment);
        prefs_.demoSkipBusy = GetWord(block, pref::kDemoNoWaits) != 0;
        ctx_.card = demo ? nullptr : card_();
        // A digitizer is tied to one card, so it is kept as long as the card is the same and
        // replaced when another one appears. The old source goes first because it was created with
        // the old digitizer in its context.
        if (ctx_.card && (!digitizer_ || &digitizer_->card() != ctx_.card)) {
            source_.reset();
            digitizer_ = std::make_unique<digitize::Digitizer>(*ctx_.card, ctx_.clock);
        }
        // A digitizer from an earlier start may still exist in demo mode; the context then gets
        // null all the same.
        ctx_.digitizer = ctx_.card ? digitizer_.get() : nullptr;
        source::createSource(source_, ctx_, type, state != 0, demo);
        // Detection may have found another kind; the next start begins with it.
        SetWord(shell().prefs, pref::kSourceKind, static_cast<int16_t>(prefs_.sourceKind));
    }
    bool HasSource() const override { return source_ != nullptr; }
    // The disk and live windows are not built yet: none is made.
    bool CreateDiskWindow(int, int) override { return true; }
    void DestroyDiskWindow() override {}
    void RefreshDiskWindow() override {}
    void CreateTimingObject() override {}
    // False while there is no source, so this alone does not ask for a first creation; HasSource
    // tells that case apart.
    bool MustRecreate() const override { return source_ && source_->IsChanged(); }
    bool IsDocumentCamera() const override { return source_ && source_->Identity() == source::SOURCE_ID_DESK; }
    void Poll() override
    {
        if (source_)
            source_->Tick();
    }
    int AttachmentState() const override { return source_ ? source_->SubMode() : 0; }
    int ProtectState() const override { return source_ ? source_->ProtectState() : 0; }
    void Shutdown() override
    {
        // Source first, then digitizer, the same order in which the members would be destroyed.
        // Both may already be null.
        source_.reset();
        digitizer_.reset();
    }

private:
    std::function<card::Card*()> card_;
    source::SourcePrefs prefs_;
    ShellSourceUi ui_;
    source::SourceContext ctx_;
    std::unique_ptr<digitize::Digitizer> digitizer_;
    std::unique_ptr<source::CSource> source_;
};

}  // namespace

std::unique_ptr<winapp::SourceHost> MakeSourceHost(clock::Clock& clock, std::function<card::Card*()> card)
{
    return std::make_unique<Sources>(clock, std::move(card));
}

}  // namespace orv::orvwin
