/*
 * Draws into windows and into bitmaps stored in the screen's own pixel format. A CDC passes most
 * drawing to DcImpl::paint, which hands a QImage to a lambda and then either refreshes the window
 * or writes the pixels back into the selected bitmap. PixelColour and SetPixelColour are the gate
 * between stored bits and COLORREF, so format rules live there. For windows the drawing code maps
 * colours through ScreenColour itself, since a window's surface does not reduce them. Indexed
 * formats look colours up in the live system palette, so a palette change alters what stored
 * indices mean.
 */
#include "gdi_dc.h"

#include "images.h"
#include "wnd_impl.h"

#include <QPainter>

#include <cstdlib>
#include <cstring>

namespace orv::win {

namespace {

// Alpha is dropped here, and toArgb sets it to 255, so a colour that passes through both comes out
// opaque.
COLORREF fromArgb(QRgb c) { return RGB(qRed(c), qGreen(c), qBlue(c)); }
QRgb toArgb(COLORREF c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)); }

// Nearest system palette entry among [first, last], lowest index on a tie.
int nearestEntry(COLORREF c, int first, int last)
{
    PALETTEENTRY pal[256];
    const UINT n = GetSystemPaletteEntries(0, 256, pal);
    // The start distance lies above the largest possible one, 3 * 255 = 765, so the first entry
    // looked at is taken. With no system palette, n is 0 and the result is `first`.
    int best = first, bestD = 1 << 30;
    for (int i = first; i <= last && i < static_cast<int>(n); ++i) {
        const int d = std::abs(GetRValue(c) - pal[i].peRed) + std::abs(GetGValue(c) - pal[i].peGreen) +
                      std::abs(GetBValue(c) - pal[i].peBlue);
        // The strict comparison keeps the lowest index on a tie: black on a fresh palette screen
        // gives entry 0, not the equally black entry 10.
        if (d < bestD) {
            bestD = d;
            best = i;
        }
    }
    return best;
}

COLORREF entryColour(int index)
{
    PALETTEENTRY pal[256];
    GetSystemPaletteEntries(0, 256, pal);
    return RGB(pal[index].peRed, pal[index].peGreen, pal[index].peBlue);
}

BITMAP screenDescription(int w, int h)
{
    BITMAP b;
    b.bmWidth = w;
    b.bmHeight = h;
    b.bmPlanes = static_cast<uint8_t>(GetScreenCaps(PLANES));
    b.bmBitsPixel = static_cast<uint8_t>(GetScreenCaps(BITSPIXEL));
    // Rows are rounded up to whole 16-bit words, counted for one plane: 5 pixels of 24 bits are
    // 120 bits, hence 8 words or 16 bytes.
    b.bmWidthBytes = ((w * b.bmBitsPixel + 15) / 16) * 2;
    return b;
}

}  // namespace

COLORREF ScreenColour(COLORREF c)
{
    switch (Screen().format) {
    case ScreenFormat::Palette: return entryColour(nearestEntry(c, 0, 255));
    case ScreenFormat::Planar: return entryColour(nearestEntry(c, 0, 15));
    case ScreenFormat::HiColour: {
        const int r = GetRValue(c) >> 3, g = GetGValue(c) >> 2, b = GetBValue(c) >> 3;
        // The top bits are repeated in the low ones so that full intensity stays full: 31 becomes
        // 248 | 7 = 255, and a red of 200 becomes 25, then 200 | 6 = 206.
        return RGB(r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2);
    }
    case ScreenFormat::TrueColour: return c;
    }
    return c;
}

// ---- CBitmap ----

CBitmap::CBitmap() = default;
CBitmap::~CBitmap() = default;

bool CBitmap::CreateCompatibleBitmap(int width, int height) { return CreateBitmapIndirect(screenDescription(width, height)); }

bool CBitmap::CreateBitmapIndirect(const BITMAP& d)
{
    // Accepts one plane of 1, 8, 16 or 24 bits, or four planes of 1 bit. PixelColour and
    // SetPixelColour handle exactly these layouts, so a new one has to be added there too.
    const bool supported = (d.bmPlanes == 1 && (d.bmBitsPixel == 1 || d.bmBitsPixel == 8 || d.bmBitsPixel == 16 ||
                                                d.bmBitsPixel == 24)) ||
                           (d.bmPlanes == 4 && d.bmBitsPixel == 1);
    if (!supported || d.bmWidth <= 0 || d.bmHeight <= 0 || d.bmWidth > 8192 || d.bmHeight > 8192)
        return false;
    desc_ = d;
    // The caller's row size is ignored and worked out anew, because all pixel addressing relies on
    // it matching the buffer allocated below.
    desc_.bmWidthBytes = ((d.bmWidth * d.bmBitsPixel + 15) / 16) * 2;
    bits_.assign(static_cast<size_t>(desc_.bmWidthBytes) * d.bmPlanes * d.bmHeight, 0);
    return true;
}

bool CBitmap::LoadBitmap(int id)
{
    const QPixmap pm = bitmapPixmap(id);
    if (pm.isNull())
        return false;
    const QImage img = pm.toImage().convertToFormat(QImage::Format_ARGB32);
    // This takes the format from the current screen, and SetPixelColour then reduces each pixel to
    // it. A later SetScreen does not convert the bitmap.
    if (!CreateCompatibleBitmap(img.width(), img.height()))
        return false;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = img.pixel(x, y);
            // The bitmap has no alpha, so pixels less than half opaque turn white.
            SetPixelColour(x, y, qAlpha(c) < 128 ? RGB(255, 255, 255) : fromArgb(c));
        }
    return true;
}

uint32_t CBitmap::SetBitmapBits(uint32_t count, const void* bits)
{
    // A count beyond the buffer is cut to its size; a smaller one leaves the remaining bytes as
    // they were. The bytes are taken as they are, in the bitmap's own layout.
    const uint32_t n = std::min<uint32_t>(count, static_cast<uint32_t>(bits_.size()));
    std::memcpy(bits_.data(), bits, n);
    return n;
}

uint32_t CBitmap::GetBitmapBits(uint32_t count, void* bits) const
{
    const uint32_t n = std::min<uint32_t>(count, static_cast<uint32_t>(bits_.size()));
    std::memcpy(bits, bits_.data(), n);
    return n;
}

COLORREF CBitmap::PixelColour(int x, int y) const
{
    if (x < 0 || y < 0 || x >= desc_.bmWidth || y >= desc_.bmHeight)
        return 0;
    // One line holds all planes of a row, so the step from row to row is bmWidthBytes times the
    // number of planes.
    const size_t line = static_cast<size_t>(desc_.bmWidthBytes) * desc_.bmPlanes * y;
    const uint8_t* row = bits_.data() + line;
    switch (desc_.bmBitsPixel) {
    case 24: {
        const uint8_t* p = row + x * 3;
        return RGB(p[2], p[1], p[0]);
    }
    case 16: {
        const int v = row[x * 2] | row[x * 2 + 1] << 8;
        const int r = v >> 11, g = (v >> 5) & 63, b = v & 31;
        return RGB(r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2);
    }
    case 8: return entryColour(row[x]);
    default: {
        const int mask = 0x80 >> (x % 8);
        if (desc_.bmPlanes == 1)
            return (row[x / 8] & mask) ? RGB(255, 255, 255) : 0;
        int index = 0;
        // Gathers one bit from each plane. For x = 10 the bit is 0x20 of byte 1 in each plane; if
        // it is set in planes 0 and 2, the index is 1 + 4 = 5.
        for (int p = 0; p < 4; ++p)
            if (row[static_cast<size_t>(p) * desc_.bmWidthBytes + x / 8] & mask)
                index |= 1 << p;
        return entryColour(index);
    }
    }
}

void CBitmap::SetPixelColour(int x, int y, COLORREF c)
{
    if (x < 0 || y < 0 || x >= desc_.bmWidth || y >= desc_.bmHeight)
        return;
    uint8_t* row = bits_.data() + static_cast<size_t>(desc_.bmWidthBytes) * desc_.bmPlanes * y;
    switch (desc_.bmBitsPixel) {
    case 24:
        row[x * 3] = static_cast<uint8_t>(GetBValue(c));
        row[x * 3 + 1] = static_cast<uint8_t>(GetGValue(c));
        row[x * 3 + 2] = static_cast<uint8_t>(GetRValue(c));
        break;
    case 16: {
        // Packs 5-6-5 and stores the low byte first: RGB(255, 128, 0) gives 31 << 11 | 32 << 5 =
        // 0xFC00, stored as 00 FC.
        const int v = (GetRValue(c) >> 3) << 11 | (GetGValue(c) >> 2) << 5 | GetBValue(c) >> 3;
        row[x * 2] = static_cast<uint8_t>(v);
        row[x * 2 + 1] = static_cast<uint8_t>(v >> 8);
        break;
    }
    case 8: row[x] = static_cast<uint8_t>(nearestEntry(c, 0, 255)); break;
    default: {
        const int mask = 0x80 >> (x % 8);
        if (desc_.bmPlanes == 1) {
            // White starts at a mean of 128: RGB(128, 128, 128) sums to 384 and is white, RGB(127,
            // 127, 127) sums to 381 and is black.
            const bool white = GetRValue(c) + GetGValue(c) + GetBValue(c) >= 384;
            row[x / 8] = static_cast<uint8_t>(white ? row[x / 8] | mask : row[x / 8] & ~mask);
            break;
        }
        const int index = nearestEntry(c, 0, 15);
        // Both set and cleared bits are written, so no plane keeps a bit of the pixel's former
        // index.
        for (int p = 0; p < 4; ++p) {
            uint8_t& b = row[static_cast<size_t>(p) * desc_.bmWidthBytes + x / 8];
            b = static_cast<uint8_t>((index >> p) & 1 ? b | mask : b & ~mask);
        }
        break;
    }
    }
}

// ---- brushes and palettes ----

bool CBrush::CreateSolidBrush(COLORREF colour)
{
    colour_ = colour;
    // FillRect prefers a pattern whenever there is one, so an old pattern must go for the solid
    // colour to show.
    pattern_.clear();
    return true;
}

bool CBrush::CreatePatternBrush(const CBitmap& bitmap)
{
    const BITMAP b = bitmap.GetBitmap();
    if (!bitmap.IsValid())
        return false;
    patternW_ = b.bmWidth;
    patternH_ = b.bmHeight;
    pattern_.resize(static_cast<size_t>(patternW_) * patternH_);
    // Pixels are stored as colours rather than indices, so later changes to the bitmap or the
    // system palette leave the brush alone.
    for (int y = 0; y < patternH_; ++y)
        for (int x = 0; x < patternW_; ++x)
            pattern_[static_cast<size_t>(y) * patternW_ + x] = bitmap.PixelColour(x, y);
    return true;
}

bool CPalette::CreatePalette(const std::vector<PALETTEENTRY>& entries)
{
    if (entries.empty() || entries.size() > 256)
        return false;
    entries_ = entries;
    return true;
}

UINT CPalette::RealizePalette()
{
    if (Screen().format != ScreenFormat::Palette)
        return 0;
    // 236 is the number of free slots, 10..245. Logical entry 0 lands on system entry 10, and
    // entries past the 236th are left out.
    const UINT n = std::min<UINT>(static_cast<UINT>(entries_.size()), 236);
    SetSystemPaletteEntries(10, n, entries_.data());
    return n;
}

// ---- CDC ----

struct DcImpl {
    // A live window takes precedence over the bitmap. The QPointer turns null when the widget is
    // destroyed, so a DC that outlives its window stops reaching it.
    QPointer<WndWidget> window;
    CBitmap* bitmap = nullptr;

    // Reads the target into an image, lets `draw` paint it, writes it back.
    template <class Draw>
    void paint(Draw draw)
    {
        if (window) {
            QImage& s = window->ensureSurface();
            draw(s);
            window->update();
        } else if (bitmap && bitmap->IsValid()) {
            QImage img = image();
            draw(img);
            // The whole bitmap is written back, not just what was drawn, so one small drawing
            // costs a pass over every pixel. Unchanged 16-bit pixels survive because reading keeps
            // their original bits on top.
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x)
                    bitmap->SetPixelColour(x, y, fromArgb(img.pixel(x, y)));
        }
    }
    QImage image() const
    {
        if (window)
            return window->surface;
        if (!bitmap || !bitmap->IsValid())
            return QImage();
        const BITMAP b = bitmap->GetBitmap();
        QImage img(b.bmWidth, b.bmHeight, QImage::Format_ARGB32);
        for (int y = 0; y < b.bmHeight; ++y)
            for (int x = 0; x < b.bmWidth; ++x)
                img.setPixel(x, y, toArgb(bitmap->PixelColour(x, y)));
        return img;
    }
};

CDC::CDC() : impl_(std::make_unique<DcImpl>()) {}
CDC::~CDC() = default;

std::unique_ptr<CDC> CDC::ForWindow(CWnd* wnd)
{
    auto* w = wnd && wnd->impl() ? dynamic_cast<WndWidget*>(wnd->impl()->client.data()) : nullptr;
    if (!w)
        return nullptr;
    std::unique_ptr<CDC> dc(new CDC);
    dc->impl_->window = w;
    // image() reads the surface without ensuring it, so that is done here, before the first read.
    w->ensureSurface();
    return dc;
}

std::unique_ptr<CDC> CDC::CreateCompatibleDC() { return std::unique_ptr<CDC>(new CDC); }

CBitmap* CDC::SelectObject(CBitmap* bitmap)
{
    // The DC just borrows the bitmap: it must stay alive while selected. The first call returns
    // nullptr, and passing the returned pointer back restores the earlier selection.
    CBitmap* previous = impl_->bitmap;
    impl_->bitmap = bitmap;
    return previous;
}

int CDC::Width() const
{
    // For a memory DC this converts the whole bitmap to learn its size, so keep the result rather
    // than calling it in a loop. Without a target the width is 0.
    const QImage img = impl_->image();
    return img.width();
}

int CDC::Height() const { return impl_->image().height(); }

bool CDC::BitBlt(int x, int y, int width, int height, CDC* source, int sx, int sy, DWORD rop)
{
    // The source is captured before painting starts. When source and target are the same surface,
    // QImage's copy on write keeps these pixels unchanged, so overlapping areas copy correctly.
    const QImage src = source ? source->impl_->image() : QImage();
    if (rop != DSTINVERT && rop != PATCOPY && src.isNull())
        return false;
    impl_->paint([&](QImage& dst) {
        for (int j = 0; j < height; ++j) {
            for (int i = 0; i < width; ++i) {
                const int dx = x + i, dy = y + j;
                if (dx < 0 || dy < 0 || dx >= dst.width() || dy >= dst.height())
                    continue;
                // Alpha is masked off so that the raster operations work on the 24 colour bits
                // alone.
                const QRgb d = dst.pixel(dx, dy) & 0xFFFFFF;
                QRgb s = 0;
                if (!src.isNull()) {
                    // Where the source has no pixel, the target keeps its own.
                    if (sx + i < 0 || sy + j < 0 || sx + i >= src.width() || sy + j >= src.height())
                        continue;
                    s = src.pixel(sx + i, sy + j) & 0xFFFFFF;
                }
                QRgb out = s;
                switch (rop) {
                case SRCPAINT: out = s | d; break;
                case SRCAND: out = s & d; break;
                // A white source inverts the target: 0xFFFFFF ^ 0x123456 = 0xEDCBA9. Doing it
                // twice brings the target back, as long as the format stores the colours exactly.
                case SRCINVERT: out = s ^ d; break;
                case DSTINVERT: out = ~d & 0xFFFFFF; break;
                default: break;
                }
                // A bitmap gets the raw result, as SetPixelColour reduces it to the bitmap's
                // format on the way back.
                const COLORREF shown = impl_->window ? ScreenColour(fromArgb(out | 0xFF000000u)) : fromArgb(out);
                dst.setPixel(dx, dy, toArgb(shown));
            }
        }
    });
    return true;
}

int CDC::SetDIBitsToDevice(int x, int y, int width, int height, int srcX, int srcY, int startScan, int numScans,
                           const void* bits, const BITMAPINFO& info, UINT)
{
    const BITMAPINFOHEADER& h = info.bmiHeader;
    if ((h.biBitCount != 8 && h.biBitCount != 24) || h.biWidth <= 0 || h.biHeight == 0)
        return 0;
    const int rows = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    // DIB rows are padded to 4 bytes, unlike the 2 bytes of CBitmap rows: 5 pixels of 24 bits take
    // 16 bytes.
    const size_t stride = ((static_cast<size_t>(h.biWidth) * h.biBitCount + 31) / 32) * 4;
    const auto* data = static_cast<const uint8_t*>(bits);
    impl_->paint([&](QImage& dst) {
        for (int j = 0; j < height; ++j) {
            // DIB row index counted from the bottom for bottom-up DIBs.
            const int fromTop = srcY + j;
            // With biHeight = 10, the top image line (fromTop = 0) is row 9 of a bottom-up DIB and
            // row 0 of a top-down one.
            const int dibRow = h.biHeight > 0 ? rows - 1 - fromTop : fromTop;
            if (dibRow < startScan || dibRow >= startScan + numScans || dibRow >= rows)
                continue;
            // `bits` begins at row startScan, so an image can be sent in bands: with startScan =
            // 8, row 9 is the second row of the buffer.
            const uint8_t* row = data + static_cast<size_t>(dibRow - startScan) * stride;
            for (int i = 0; i < width; ++i) {
                const int sxp = srcX + i, dx = x + i, dy = y + j;
                if (sxp >= h.biWidth || dx < 0 || dy < 0 || dx >= dst.width() || dy >= dst.height())
                    continue;
                COLORREF c;
                if (h.biBitCount == 24) {
                    const uint8_t* p = row + sxp * 3;
                    c = RGB(p[2], p[1], p[0]);
                } else {
                    // An 8-bit pixel indexes the DIB's own colour table, not the system palette.
                    const RGBQUAD& q = info.bmiColors[row[sxp]];
                    c = RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
                }
                dst.setPixel(dx, dy, toArgb(impl_->window ? ScreenColour(c) : c));
            }
        }
    });
    return numScans;
}

void CDC::FillRect(const RECT& r, const CBrush& brush)
{
    impl_->paint([&](QImage& dst) {
        // The right and bottom edges are exclusive. Clipping to 0 also keeps the coordinates
        // non-negative for the pattern's modulo below.
        for (int yy = std::max(r.top, 0); yy < std::min(r.bottom, dst.height()); ++yy)
            for (int xx = std::max(r.left, 0); xx < std::min(r.right, dst.width()); ++xx) {
                COLORREF c = brush.Colour();
                if (!brush.Pattern().empty())
                    c = brush.Pattern()[static_cast<size_t>(yy % brush.PatternHeight()) * brush.PatternWidth() +
                                        xx % brush.PatternWidth()];
                dst.setPixel(xx, yy, toArgb(impl_->window ? ScreenColour(c) : c));
            }
    });
}

void CDC::FrameRect(const RECT& r, const CBrush& brush)
{
    // Four strips, each one pixel thick, lie inside the rectangle. Each is a separate FillRect, so
    // a memory DC converts its bitmap four times.
    FillRect(RECT{r.left, r.top, r.right, r.top + 1}, brush);
    FillRect(RECT{r.left, r.bottom - 1, r.right, r.bottom}, brush);
    FillRect(RECT{r.left, r.top, r.left + 1, r.bottom}, brush);
    FillRect(RECT{r.right - 1, r.top, r.right, r.bottom}, brush);
}

void CDC::MoveTo(int x, int y) { at_ = POINT{x, y}; }

void CDC::LineTo(int x, int y)
{
    const POINT from = at_;
    impl_->paint([&](QImage& dst) {
        QPainter p(&dst);
        p.setPen(QPen(QColor(toArgb(ScreenColour(pen_.Colour()))), pen_.Width()));
        p.drawLine(from.x, from.y, x, y);
    });
    // The end becomes the next start, so MoveTo followed by several LineTo calls draws a connected
    // path.
    at_ = POINT{x, y};
}

void CDC::TextOut(int x, int y, const std::string& text)
{
    impl_->paint([&](QImage& dst) {
        QPainter p(&dst);
        QFont f(QString::fromStdString(font_.lfFaceName.empty() ? "Sans" : font_.lfFaceName));
        // The sign of lfHeight is ignored, so -16 and 16 both give 16 pixels; 0 gives 13.
        f.setPixelSize(std::max(1, std::abs(font_.lfHeight ? font_.lfHeight : 13)));
        f.setWeight(font_.lfWeight >= 700 ? QFont::Bold : QFont::Normal);
        f.setItalic(font_.lfItalic != 0);
        p.setFont(f);
        p.setPen(QColor(toArgb(ScreenColour(text_))));
        // The box runs from (x, y) to the target's far edges, which makes (x, y) the top-left of
        // the text rather than its baseline.
        p.drawText(QRect(x, y, dst.width() - x, dst.height() - y), Qt::AlignLeft | Qt::AlignTop,
                   QString::fromStdString(text));
    });
}

COLORREF CDC::GetPixel(int x, int y) const
{
    // Reads the one pixel directly instead of converting the whole bitmap. Points outside the
    // target give 0, the same value as black.
    if (impl_->bitmap && !impl_->window)
        return impl_->bitmap->PixelColour(x, y);
    const QImage img = impl_->image();
    return img.valid(x, y) ? fromArgb(img.pixel(x, y)) : 0;
}

void CDC::SetPixel(int x, int y, COLORREF c)
{
    // Going straight to the bitmap avoids paint's full read and write back; SetPixelColour does
    // the clipping and the reduction to the format.
    if (impl_->bitmap && !impl_->window) {
        impl_->bitmap->SetPixelColour(x, y, c);
        return;
    }
    impl_->paint([&](QImage& dst) {
        if (dst.valid(x, y))
            dst.setPixel(x, y, toArgb(ScreenColour(c)));
    });
}

}  // namespace orv::win
