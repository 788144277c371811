/*
 * Keeps one bitmap block behind the Windows clipboard calls and mirrors it to the Qt clipboard as
 * an image. SetClipboardData stores the block in the shared board() state and hands it to publish,
 * which decodes it with DecodePackedDib. Emptying and setting need a preceding OpenClipboard. A
 * block stored here belongs to the board until it is emptied or replaced.
 */
#include "clipboard.h"

#include "win/kernel/global_memory.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

#include <cstring>

namespace orv::win {

namespace {

struct Clipboard {
    bool open = false;
    bool failing = false;
    HGLOBAL dib = 0;
};
Clipboard& board()
{
    static Clipboard c;
    return c;
}

uint32_t u32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

void publish(HGLOBAL block)
{
    const auto* p = static_cast<const uint8_t*>(GlobalLock(block));
    // A block that can't be locked or decoded, or a process with no Qt application, leaves the
    // host clipboard as it was, and SetClipboardData still succeeds.
    if (!p)
        return;
    const auto dib = DecodePackedDib(p, GlobalSize(block));
    GlobalUnlock(block);
    if (!dib || !QGuiApplication::instance())
        return;
    QImage img(dib->width, dib->height, QImage::Format_ARGB32);
    // Rows are copied one at a time because the image, not the decoder, decides where each scan
    // line starts.
    for (int y = 0; y < dib->height; ++y)
        std::memcpy(img.scanLine(y), dib->pixels.data() + static_cast<size_t>(y) * dib->width,
                    static_cast<size_t>(dib->width) * 4);
    QGuiApplication::clipboard()->setImage(img);
}

}  // namespace

std::optional<DecodedDib> DecodePackedDib(const uint8_t* data, size_t size)
{
    if (size < 40 || u32(data) < 40)
        return std::nullopt;
    const uint32_t headerSize = u32(data);
    const int32_t width = static_cast<int32_t>(u32(data + 4));
    const int32_t rawHeight = static_cast<int32_t>(u32(data + 8));
    const int bits = u16(data + 14);
    const uint32_t compression = u32(data + 16);
    uint32_t colours = u32(data + 32);
    // Bounding the height also keeps the negation below from overflowing for the lowest int32
    // value.
    if (width <= 0 || width > 32768 || rawHeight == 0 || rawHeight < -32768 || rawHeight > 32768 || compression != 0)
        return std::nullopt;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        return std::nullopt;
    // A zero count means a full table for the depth, so 4 bits gives 16 entries.
    if (bits <= 8 && colours == 0)
        colours = 1u << bits;
    if (bits > 8)
        colours = 0;
    // Rows are padded to 4 bytes: 3 pixels at 24 bits are 72 bits, (72 + 31) / 32 = 3 words, so 12
    // bytes.
    const size_t stride = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
    const int height = rawHeight < 0 ? -rawHeight : rawHeight;
    const size_t tableAt = headerSize;
    const size_t bitsAt = tableAt + static_cast<size_t>(colours) * 4;
    // The bitsAt test must precede the subtraction, which would wrap; dividing by the stride
    // avoids multiplying it by the height.
    if (colours > 256 || bitsAt > size || (size - bitsAt) / stride < static_cast<size_t>(height))
        return std::nullopt;
    DecodedDib d;
    d.width = width;
    d.height = height;
    d.pixels.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        const int srcRow = rawHeight > 0 ? height - 1 - y : y;  // positive height: bottom-up
        const uint8_t* row = data + bitsAt + static_cast<size_t>(srcRow) * stride;
        for (int x = 0; x < width; ++x) {
            uint32_t argb = 0xFF000000u;
            if (bits > 8) {
                const uint8_t* px = row + static_cast<size_t>(x) * (bits / 8);
                argb |= static_cast<uint32_t>(px[2]) << 16 | px[1] << 8 | px[0];
            } else {
                const size_t bit = static_cast<size_t>(x) * bits;
                // Leftmost pixels sit in the high bits: at 4 bits, x = 0 shifts by 4 and x = 1 by
                // 0. An index past the table stays opaque black.
                const unsigned index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                if (index < colours) {
                    const uint8_t* q = data + tableAt + index * 4;
                    argb |= static_cast<uint32_t>(q[2]) << 16 | q[1] << 8 | q[0];
                }
            }
            d.pixels[static_cast<size_t>(y) * width + x] = argb;
        }
    }
    return d;
}

bool OpenClipboard(CWnd*)
{
    Clipboard& c = board();
    if (c.failing || c.open)
        return false;
    c.open = true;
    return true;
}

bool EmptyClipboard()
{
    Clipboard& c = board();
    if (c.failing || !c.open)
        return false;
    if (c.dib)
        GlobalFree(c.dib);
    c.dib = 0;
    return true;
}

HGLOBAL SetClipboardData(UINT format, HGLOBAL data)
{
    Clipboard& c = board();
    if (c.failing || !c.open || format != CF_DIB || !data)
        return 0;
    // Setting the block already held must not free it, since it is about to be published.
    if (c.dib && c.dib != data)
        GlobalFree(c.dib);
    c.dib = data;
    publish(data);
    return data;
}

HGLOBAL GetClipboardData(UINT format) { return format == CF_DIB ? board().dib : 0; }
bool IsClipboardFormatAvailable(UINT format) { return format == CF_DIB && board().dib != 0; }

bool CloseClipboard()
{
    Clipboard& c = board();
    if (!c.open)
        return false;
    // The board closes even while failing is set, so a later OpenClipboard isn't blocked by a
    // stale open flag.
    c.open = false;
    return !c.failing;
}

void SetClipboardFailing(bool failing) { board().failing = failing; }

}  // namespace orv::win
