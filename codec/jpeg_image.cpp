/*
 * Runs a whole picture through the codec, one row of MCUs at a time. The callback overloads hold
 * the loops, and the vector overloads only wrap a stream in a callback and forward to them. Each
 * loop relies on START having filled the size fields first. A codec error ends the loop at once,
 * and the deleters release the encoder or decoder on every return path.
 */
#include "codec/jpeg_image.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace orv::codec {

namespace {
struct EncoderDeleter {
    void operator()(JPEG_Encode_Rec* e) const { JPEG_ENCODE_TERMINATE(e); }
};
struct DecoderDeleter {
    void operator()(JPEG_Decode_Rec* d) const { JPEG_DECODE_TERMINATE(d); }
};
}  // namespace

int encodeImage(const uint8_t* pixels, uint32_t width, uint32_t height, bool colour, int quality,
                const JpegWriteFn& write, const TableSource& tables) {
    std::unique_ptr<JPEG_Encode_Rec, EncoderDeleter> enc(JPEG_ENCODE_INITIATE(tables));
    // -1 means no encoder could be had; START and ENCODE report failures as positive codes.
    if (!enc) return -1;
    JpegImageBlock p;
    p.colour = colour ? 1 : 0;
    p.width = width;
    p.height = height;
    p.quality = quality;
    int r = JPEG_ENCODE_START(enc.get(), &p, write);
    if (r != 0) return r;
    // Widened before multiplying: 40000 x 40000 in colour is 4.8e9 bytes, more than 32 bits hold.
    const size_t total = size_t{p.rowBytes} * height;
    for (uint32_t i = 0; i < p.mcuRows; ++i) {
        size_t at = size_t{i} * p.stripBytes;
        // In a partial last row of MCUs, total - at makes the encoder read 127 instead of running
        // past the picture.
        if ((r = JPEG_ENCODE(enc.get(), pixels + at, total - at)) != 0) return r;
    }
    JPEG_ENCODE_STOP(enc.get());
    return 0;
}

int encodeImage(const uint8_t* pixels, uint32_t width, uint32_t height, bool colour, int quality,
                std::vector<uint8_t>& stream, const TableSource& tables) {
    return encodeImage(
        pixels, width, height, colour, quality,
        [&stream](const uint8_t* d, size_t n) {
            // Appends, so earlier contents stay, as does partial output after an error.
            stream.insert(stream.end(), d, d + n);
            return 0L;
        },
        tables);
}

int decodeImage(const JpegReadFn& read, DecodedImage& out, const TableSource& tables) {
    std::unique_ptr<JPEG_Decode_Rec, DecoderDeleter> dec(JPEG_DECODE_INITIATE(tables));
    if (!dec) return -1;
    JpegImageBlock info;
    int r = JPEG_DECODE_START(dec.get(), &info, read);
    if (r != 0) return r;
    out.width = info.width;
    out.height = info.height;
    out.colour = info.colour != 0;
    const size_t total = size_t{info.rowBytes} * info.height;
    // Every byte is decoded over; a picture of the same size reuses the
    // buffer as it is.
    out.pixels.resize(total);
    std::vector<uint8_t> rows(info.blockRowBytes);
    for (uint32_t i = 0; i < info.mcuRows; ++i) {
        // Straight into the picture while the whole block-row buffer fits
        // there (what spills past the 16 rows is rewritten by the next row
        // of MCUs); the last rows of MCUs through the buffer.
        size_t at = size_t{i} * info.stripBytes;
        // Grey 20 x 40: blockRowBytes 512, stripBytes 320, total 800. Row 0 goes direct; row 1
        // would end at 832, so it is buffered.
        if (at + info.blockRowBytes <= total) {
            if ((r = JPEG_DECODE(dec.get(), out.pixels.data() + at)) != 0) return r;
            continue;
        }
        if ((r = JPEG_DECODE(dec.get(), rows.data())) != 0) return r;
        // The last row of that example copies only 160 bytes.
        std::memcpy(out.pixels.data() + at, rows.data(), std::min<size_t>(info.stripBytes, total - at));
    }
    return 0;
}

int decodeImage(const std::vector<uint8_t>& stream, DecodedImage& out, const TableSource& tables) {
    size_t pos = 0;
    return decodeImage(
        [&](uint8_t* d, size_t n) {
            // pos never passes the size, so the subtraction cannot wrap; at the end k is 0, which
            // signals end of input.
            size_t k = std::min(n, stream.size() - pos);
            if (k > 0) std::memcpy(d, stream.data() + pos, k);
            pos += k;
            return static_cast<long>(k);
        },
        out, tables);
}

}  // namespace orv::codec
