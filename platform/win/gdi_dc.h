// GDI drawing: bitmaps in the emulated screen's own format, device contexts
// for windows and memory, brushes, pens, fonts, logical palettes, BitBlt,
// SetDIBitsToDevice and SetBitmapBits.
//
// Device-format bits follow Win16: rows of `bmWidthBytes` (a whole number
// of 16-bit words), top row first; a planar bitmap stores each row as its
// planes one after the other. Pixels: 24 bits blue, green, red; 16 bits
// 5-6-5 little-endian; 8 bits an index into the system palette; 4 planes of
// 1 bit the VGA colour index (plane i holds bit i, leftmost pixel in the top
// bit). A window DC draws into the window's surface, shown when the window
// paints.
#pragma once

#include "gdi.h"
#include "winbase.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orv::win {

using COLORREF = uint32_t;  // 0x00BBGGRR
inline constexpr COLORREF RGB(int r, int g, int b)
{
    return static_cast<COLORREF>((r & 0xFF) | (g & 0xFF) << 8 | (b & 0xFF) << 16);
}
inline constexpr int GetRValue(COLORREF c) { return c & 0xFF; }
inline constexpr int GetGValue(COLORREF c) { return (c >> 8) & 0xFF; }
inline constexpr int GetBValue(COLORREF c) { return (c >> 16) & 0xFF; }

struct BITMAP {
    int bmType = 0;
    int bmWidth = 0;
    int bmHeight = 0;
    int bmWidthBytes = 0;
    uint8_t bmPlanes = 1;
    uint8_t bmBitsPixel = 24;
};

struct BITMAPINFOHEADER {
    uint32_t biSize = 40;
    int32_t biWidth = 0;
    int32_t biHeight = 0;  // positive: bottom-up rows
    uint16_t biPlanes = 1;
    uint16_t biBitCount = 24;
    uint32_t biCompression = 0;
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
};
struct RGBQUAD {
    uint8_t rgbBlue = 0, rgbGreen = 0, rgbRed = 0, rgbReserved = 0;
};
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[256];
};
inline constexpr UINT DIB_RGB_COLORS = 0;

// Raster operations.
inline constexpr DWORD SRCCOPY = 0x00CC0020;
inline constexpr DWORD SRCPAINT = 0x00EE0086;
inline constexpr DWORD SRCAND = 0x008800C6;
inline constexpr DWORD SRCINVERT = 0x00660046;
inline constexpr DWORD PATCOPY = 0x00F00021;
inline constexpr DWORD DSTINVERT = 0x00550009;

class CBitmap {
public:
    CBitmap();
    ~CBitmap();
    CBitmap(const CBitmap&) = delete;
    CBitmap& operator=(const CBitmap&) = delete;

    // A bitmap in the screen's format.
    bool CreateCompatibleBitmap(int width, int height);
    // Planes 1 and 1 bit per pixel make a monochrome bitmap (1 = white).
    bool CreateBitmapIndirect(const BITMAP& description);
    // A bitmap resource, converted to the screen's format.
    bool LoadBitmap(int id);
    bool IsValid() const { return !bits_.empty(); }

    BITMAP GetBitmap() const { return desc_; }
    uint32_t SetBitmapBits(uint32_t count, const void* bits);
    uint32_t GetBitmapBits(uint32_t count, void* bits) const;

    // Colour of a pixel through the format (COLORREF), for drawing and tests.
    COLORREF PixelColour(int x, int y) const;
    void SetPixelColour(int x, int y, COLORREF c);

private:
    friend class CDC;
    BITMAP desc_;
    std::vector<uint8_t> bits_;
};

class CBrush {
public:
    CBrush() = default;
    explicit CBrush(COLORREF colour) : colour_(colour) {}
    bool CreateSolidBrush(COLORREF colour);
    // An 8 x 8 (or larger) pattern from a bitmap; the bitmap is copied.
    bool CreatePatternBrush(const CBitmap& pattern);
    COLORREF Colour() const { return colour_; }
    const std::vector<COLORREF>& Pattern() const { return pattern_; }
    int PatternWidth() const { return patternW_; }
    int PatternHeight() const { return patternH_; }

private:
    COLORREF colour_ = 0;
    std::vector<COLORREF> pattern_;
    int patternW_ = 0, patternH_ = 0;
};

class CPen {
public:
    CPen(COLORREF colour = 0, int width = 1) : colour_(colour), width_(width) {}
    COLORREF Colour() const { return colour_; }
    int Width() const { return width_; }

private:
    COLORREF colour_;
    int width_;
};

struct LOGFONT {
    int lfHeight = 0;  // negative: character height in pixels
    int lfWidth = 0;
    int lfEscapement = 0;
    int lfOrientation = 0;
    int lfWeight = 400;
    uint8_t lfItalic = 0, lfUnderline = 0, lfStrikeOut = 0, lfCharSet = 0;
    uint8_t lfOutPrecision = 0, lfClipPrecision = 0, lfQuality = 0, lfPitchAndFamily = 0;
    std::string lfFaceName;
};

class CFont {
public:
    bool CreateFontIndirect(const LOGFONT& font)
    {
        font_ = font;
        return true;
    }
    const LOGFONT& Font() const { return font_; }

private:
    LOGFONT font_;
};

// A logical palette; realizing it on a palette screen puts its colours into
// the free entries of the system palette.
class CPalette {
public:
    bool CreatePalette(const std::vector<PALETTEENTRY>& entries);
    const std::vector<PALETTEENTRY>& Entries() const { return entries_; }
    // Returns how many system entries changed.
    UINT RealizePalette();

private:
    std::vector<PALETTEENTRY> entries_;
};

struct DcImpl;

class CDC {
public:
    ~CDC();
    // Draws into the client area of `wnd` (GetDC); the window shows it when
    // it next paints.
    static std::unique_ptr<CDC> ForWindow(CWnd* wnd);
    // A memory DC compatible with the screen; draws into its selected bitmap.
    static std::unique_ptr<CDC> CreateCompatibleDC();

    CBitmap* SelectObject(CBitmap* bitmap);
    int GetDeviceCaps(int index) const { return GetScreenCaps(index); }

    bool BitBlt(int x, int y, int width, int height, CDC* source, int sx, int sy, DWORD rop);
    // Copies rows startScan .. startScan + numScans of a DIB (8 or 24 bits).
    int SetDIBitsToDevice(int x, int y, int width, int height, int srcX, int srcY, int startScan, int numScans,
                          const void* bits, const BITMAPINFO& info, UINT usage);
    void FillRect(const RECT& rect, const CBrush& brush);
    void FrameRect(const RECT& rect, const CBrush& brush);
    void MoveTo(int x, int y);
    void LineTo(int x, int y);
    void SelectPen(const CPen& pen) { pen_ = pen; }
    void SelectFont(const CFont& font) { font_ = font.Font(); }
    void SetTextColor(COLORREF c) { text_ = c; }
    void SetBkColor(COLORREF c) { background_ = c; }
    void TextOut(int x, int y, const std::string& text);
    COLORREF GetPixel(int x, int y) const;
    void SetPixel(int x, int y, COLORREF c);
    int Width() const;
    int Height() const;

private:
    CDC();
    std::unique_ptr<DcImpl> impl_;
    CPen pen_;
    LOGFONT font_;
    COLORREF text_ = 0, background_ = RGB(255, 255, 255);
    POINT at_{};
};

// The colour the screen shows for `c` (palette screens: the nearest system
// entry; planar: the nearest of the 16 colours; hicolour: 5-6-5).
COLORREF ScreenColour(COLORREF c);

}  // namespace orv::win
