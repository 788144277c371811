// Host fonts for text drawn into monochrome masks: a logical font (LOGFONT)
// made from the host's fonts, its metrics and text extents, and drawing
// without anti-aliasing, as a monochrome device context draws. Texts are in
// the program's 8-bit character set (Latin-1).
#pragma once

#include "gdi_dc.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace orv::win {

struct HostFontImpl;

class HostFont {
public:
    // The host font nearest to `font` (as font mapping does, another face
    // stands in when the named one is missing); nullptr when the host has
    // no fonts at all. lfHeight < 0 is the character height in pixels,
    // > 0 the cell height, 0 a default size.
    static std::unique_ptr<HostFont> Create(const LOGFONT& font);
    ~HostFont();
    HostFont(const HostFont&) = delete;
    HostFont& operator=(const HostFont&) = delete;

    // The face the host chose.
    std::string FaceName() const;
    // Character height (ascent + descent) and ascent, in pixels.
    int Height() const;
    int Ascent() const;
    // Width of the drawn text (GetTextExtent).
    int Extent(std::string_view text) const;
    // Inks `text` with its cell's top-left at (x, y) into a mask of
    // width x height bytes, one a pixel, rows top first: ink pixels become
    // 1, others are left; pixels outside the mask are dropped.
    void Draw(uint8_t* mask, int width, int height, int x, int y, std::string_view text) const;

private:
    HostFont();
    std::unique_ptr<HostFontImpl> impl_;
};

}  // namespace orv::win
