// Feeds arbitrary bytes to the decoder. The first byte chooses the size of
// the pieces the read callback hands out, so the input buffer's refills are
// exercised too. Pictures of more than 4096 MCUs are only started.
#include <algorithm>
#include <cstring>
#include <vector>

#include "codec/jpeg.h"

using namespace orv::codec;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t piece = 1 + data[0] % 97;
    const uint8_t* s = data + 1;
    const size_t n = size - 1;
    size_t pos = 0;
    JPEG_Decode_Rec* d = JPEG_DECODE_INITIATE();
    if (!d) __builtin_trap();
    JpegImageBlock info;
    int r = JPEG_DECODE_START(d, &info, [&](uint8_t* dst, size_t count) {
        size_t k = std::min({count, piece, n - pos});
        if (k > 0) std::memcpy(dst, s + pos, k);
        pos += k;
        return static_cast<long>(k);
    });
    if (r == 0 && uint64_t{info.mcusPerRow} * info.mcuRows <= 4096) {
        std::vector<uint8_t> rows(info.blockRowBytes);
        for (uint32_t i = 0; i < info.mcuRows && r == 0; ++i) r = JPEG_DECODE(d, rows.data());
    }
    JPEG_DECODE_TERMINATE(d);
    return 0;
}
