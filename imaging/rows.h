// Row access for the picture algorithms.
//
// Every algorithm of the editing operations works on rows: grey pictures hold
// one byte per pixel, colour pictures four bytes 0, R, G, B. The drivers below
// reach rows only through RowImage, whose row addresses stay valid only until
// the next request on the same picture (as with the paged image object), so
// an algorithm that needs two rows of one picture copies the first one out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "imagemem/pixels.h"

namespace orv::imaging {

inline constexpr int kGrey8 = 8;
inline constexpr int kRgb32 = 32;

inline constexpr int bytesPerPixel(int type) { return type == kRgb32 ? 4 : 1; }

// Image pixels, right and bottom exclusive. An empty rectangle stands for
// "no selection".
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool empty() const { return right <= left || bottom <= top; }
    bool operator==(const Rect&) const = default;
};

struct Rgb {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    bool operator==(const Rgb&) const = default;
};

// 0.299 R + 0.587 G + 0.114 B in floating point, truncated.
inline int luminance(int r, int g, int b) { return imagemem::Luminance(r, g, b); }
inline int luminance(Rgb c) { return luminance(c.r, c.g, c.b); }

class RowImage {
public:
    virtual ~RowImage() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual int type() const = 0;  // kGrey8 or kRgb32
    virtual const uint8_t* readRow(int y) = 0;
    virtual uint8_t* writeRow(int y) = 0;

    int rowBytes() const { return width() * bytesPerPixel(type()); }
    Rect fullRect() const { return {0, 0, width(), height()}; }
};

// A picture held whole in ordinary memory: for batch work, benchmarks and
// tests.
class MemoryImage final : public RowImage {
public:
    MemoryImage(int width, int height, int type)
        : width_(width), height_(height), type_(type),
          pixels_(static_cast<size_t>(width) * height * bytesPerPixel(type)) {}

    int width() const override { return width_; }
    int height() const override { return height_; }
    int type() const override { return type_; }
    const uint8_t* readRow(int y) override { return row(y); }
    uint8_t* writeRow(int y) override { return row(y); }

    uint8_t* row(int y) { return pixels_.data() + static_cast<size_t>(y) * rowBytes(); }
    const uint8_t* row(int y) const { return pixels_.data() + static_cast<size_t>(y) * rowBytes(); }
    std::vector<uint8_t>& bytes() { return pixels_; }
    const std::vector<uint8_t>& bytes() const { return pixels_; }

private:
    int width_;
    int height_;
    int type_;
    std::vector<uint8_t> pixels_;
};

// Called once per processed row so that the caller can step its progress
// indicator and wait cursor; may be empty.
class RowProgress {
public:
    virtual ~RowProgress() = default;
    virtual void step() = 0;
};

inline void stepProgress(RowProgress* p) {
    if (p) p->step();
}

}  // namespace orv::imaging
