/*
 * Lets the text tool measure and draw with the host's fonts, by passing FontFace calls on to a
 * win::HostFont that each created face owns.
 */
#include "imaging/dialog_fonts.h"

#include "win/fonts.h"
#include "win/gdi.h"

namespace orv::imaging {

namespace {

class HostFace final : public FontFace {
public:
    explicit HostFace(std::unique_ptr<win::HostFont> font) : font_(std::move(font)) {}
    int lineHeight() const override { return font_->Height(); }
    int extent(std::string_view line) const override { return font_->Extent(line); }
    void draw(TextMask& mask, int x, int y, std::string_view line) const override {
        // The font writes directly into the mask's own buffer, so width and height must describe
        // bits as it is now.
        font_->Draw(mask.bits.data(), mask.width, mask.height, x, y, line);
    }

private:
    std::unique_ptr<win::HostFont> font_;
};

}  // namespace

int HostFontServices::screenPixelsPerInchY() const { return win::GetScreenCaps(win::LOGPIXELSY); }

std::unique_ptr<FontFace> HostFontServices::createFont(const TextFont& font) {
    win::LOGFONT lf;
    lf.lfFaceName = font.face;
    lf.lfHeight = font.height;
    lf.lfWeight = font.weight;
    lf.lfItalic = font.italic;
    lf.lfUnderline = font.underline;
    lf.lfStrikeOut = font.strikeout;
    auto host = win::HostFont::Create(lf);
    // A null result tells the caller that the host gave no font.
    if (!host) return nullptr;
    return std::make_unique<HostFace>(std::move(host));
}

}  // namespace orv::imaging
