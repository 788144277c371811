// The text tool's font services over the host's fonts (the Windows layer's
// HostFont). The application hands an instance to the text operations; the
// imaging code itself sees only the FontServices interface.
#pragma once

#include "imaging/text.h"

namespace orv::imaging {

class HostFontServices final : public FontServices {
public:
    // The emulated screen's vertical pixels per inch.
    int screenPixelsPerInchY() const override;
    std::unique_ptr<FontFace> createFont(const TextFont& font) override;
};

}  // namespace orv::imaging
