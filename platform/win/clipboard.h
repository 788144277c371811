// The clipboard. A device-independent bitmap put there (CF_DIB: a packed
// BITMAPINFOHEADER, colour table and bottom-up rows in a global block)
// reaches the host clipboard as an image.
#pragma once

#include "winbase.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace orv::win {

inline constexpr UINT CF_DIB = 8;

bool OpenClipboard(CWnd* owner);
bool EmptyClipboard();
// Takes ownership of the global block; returns it, or 0 on failure.
HGLOBAL SetClipboardData(UINT format, HGLOBAL data);
HGLOBAL GetClipboardData(UINT format);
bool IsClipboardFormatAvailable(UINT format);
bool CloseClipboard();
// Makes every clipboard call fail (tests of the program's clipboard errors).
void SetClipboardFailing(bool failing);

// A packed DIB decoded to 0xAARRGGBB pixels, top row first; nothing when
// the header is not one this layer reads (1, 4, 8, 24 or 32 bits, BI_RGB).
struct DecodedDib {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
};
std::optional<DecodedDib> DecodePackedDib(const uint8_t* data, size_t size);

}  // namespace orv::win
