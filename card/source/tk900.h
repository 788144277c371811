// The TK-900 camera (kind 0) and its film-adaptor variant.
#pragma once

#include "card/source/card_source.h"

namespace orv::source {

class CTK900Source : public CKeypadSource {
public:
    // Write-protect states answered by ProtectState.
    static constexpr int kWritable = 0;
    static constexpr int kProtected = 1;
    static constexpr int kProtectUnknown = 2;

    explicit CTK900Source(SourceContext& ctx);

    void Setup() override;
    int Detect() override;
    uint32_t Identity() const override { return SOURCE_ID_TK900; }
    bool HasVideo() override;
    int SubMode() override;
    int GrabThumbnail(uint8_t* destination) override;
    int TrackInfo(TrackInfoRecord& info) override;
    void ResetDisk() override;
    void KeySeqBrowse() override;
    void Wake() override;
    bool NeedsWake() override;
    void Sleep() override;
    void KeySeqStart() override;
    int ProtectState() override { return protect_; }

    bool filmAdaptor() const { return filmAdaptor_; }
    // Carries the film-adaptor state over from the object this one replaces.
    void setFilmAdaptor(bool on) { filmAdaptor_ = on; }

protected:
    uint32_t wakeDeadline_ = 0;
    int protect_ = kProtectUnknown;
    bool filmAdaptor_ = false;
    uint32_t nextFilmPoll_ = 0;
};

class CTK900FilmSource : public CTK900Source {
public:
    explicit CTK900FilmSource(SourceContext& ctx);

    uint32_t Identity() const override { return SOURCE_ID_TK900FILM; }
    bool IsLive() override;
    int GrabLive(uint8_t* redPlane, uint8_t* greenPlane, bool colour) override;
    // Switches the camera's film mode on or off directly.
    void SetFilmMode(bool on);

private:
    uint32_t keepAliveDeadline_ = 0;
};

}  // namespace orv::source
