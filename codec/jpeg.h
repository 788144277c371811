// The JPEG codec shared by both programs: the JPEGENC and JPEGDEC operations.
//
// The stream is baseline sequential Huffman DCT with the T.81 marker codes
// and example tables, but with segment layouts of this codec's own
// (little-endian lengths and dimensions, 16-bit quantizer entries, explicit
// code words in DHT, component identifiers from 0, grey coded in 2 x 2
// luminance blocks, a colour transform of its own). Only this decoder reads
// it. The codec computes no tables at run time: it reads the table block
// appended to the running program (see table_file.h).
//
// Encoding: GET_MEM_NEEDED, INITIATE, START (writes SOI..SOS), ENCODE once per
// row of MCUs (16 image rows) from the top, STOP (EOI), TERMINATE.
// Decoding: GET_MEM_NEEDED, INITIATE, START (reads up to SOS), DECODE once
// per row of MCUs, TERMINATE.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>

namespace orv::codec {

// The twelve words of the encoder parameter block and of the decoder
// information block (same layout; the decoder leaves `quality` 0). The
// caller of the encoder fills the first four. Kept 32 bits wide so that
// pictures above 1360 pixels across still have a representable buffer size.
struct JpegImageBlock {
    uint32_t colour = 0;          // 1: three bytes R, G, B per pixel; 0: one grey byte
    uint32_t width = 0;           // pixels
    uint32_t height = 0;          // rows
    int32_t quality = 0;          // quality code (6 Best, 4 Good, 1 Adequate)
    uint32_t rowBytes = 0;        // width x 3 or width
    uint32_t mcusPerRow = 0;      // (width + 15) / 16
    uint32_t mcuRows = 0;         // (height + 15) / 16
    uint32_t paddedWidth = 0;     // 16 x mcusPerRow
    uint32_t paddedHeight = 0;    // 16 x mcuRows
    uint32_t blockRowBytes = 0;   // one block-row buffer: mcusPerRow x (3 or 1) x 256
    uint32_t stripBytes = 0;      // 16 image rows: rowBytes x 16
    uint32_t lastStripBytes = 0;  // the last, partial row of MCUs: rowBytes x (height mod 16)
};

// Fills words 5 to 12 from the colour flag, width and height.
void completeImageBlock(JpegImageBlock& block);

// Quality codes the programs pass.
inline constexpr int kQualityBest = 6;
inline constexpr int kQualityGood = 4;
inline constexpr int kQualityAdequate = 1;

// Receives every piece of compressed data in stream order. The codec does
// not look at the result (callers return their file error code).
using JpegWriteFn = std::function<long(const uint8_t* data, size_t count)>;

// Supplies up to `count` bytes of the stream into `data` and returns how many
// it delivered: 0 at the end of the input, a negative value for a read error
// (kept as the decoder's last reader error). Short deliveries are fine: the
// decoder asks again when it needs more. Past the end of the input the
// decoder sees EOI markers, so a truncated stream ends in kEoiTooEarly.
using JpegReadFn = std::function<long(uint8_t* data, size_t count)>;

// Where the table block is looked for. By default the running program's own
// file; the encoder falls back to "jpeg_enc.bin" (the encoder part alone) in
// the current directory when the program file is too short to hold a block.
struct TableSource {
    std::filesystem::path programFile;
    std::filesystem::path fallbackFile = "jpeg_enc.bin";
};
std::filesystem::path ownProgramFile();
TableSource defaultTableSource();

// Memory figures of the operations: an encoder record and a decoder record
// with its transform tables, each plus the buffer size asked for.
inline constexpr uint32_t kEncoderRecordBytes = 45599;
inline constexpr uint32_t kDecoderRecordBytes = 119264;
inline constexpr uint32_t kMinOutputBufferBytes = 10000;
inline constexpr uint32_t kMinInputBufferBytes = 5000;

// Results of JPEG_ENCODE_START and JPEG_ENCODE besides 0.
inline constexpr int kEncodeTooLarge = 1;      // width or height 0 or above 65535
inline constexpr int kEncodeTablesLost = 2;    // the table file could not be read again
inline constexpr int kEncodeMisuse = 3;        // call out of order (no START, rows past the end)

// Decoder error codes.
enum JpegDecodeError : int {
    kNeedExceedsBuffer = -9999,   // a read needs more bytes than the input buffer holds
    kMarkerIsFF00 = -9998,        // FF 00 where a marker was expected
    kMarkerNotFF = -9997,         // a byte other than FF where a marker was expected
    kFFNotStuffed = -9996,        // an FF data byte not followed by 00 (any marker but EOI in the data)
    kNotThisStream = -8999,       // no SOI first, or a marker other than SOF0, DHT, DQT, SOS before SOS
    kBadPrecision = -8998,        // sample precision other than 8
    kTooManyComponents = -8997,   // more than 3 components
    kBadQuantTable = -8996,       // DQT with no table or more than 4, or a table slot above 3
    kBadHuffmanSlot = -8995,      // DHT class/identifier that names no slot
    kBadSampling = -8994,         // sampling factors other than 1 or 2 blocks
    kComponentMismatch = -8993,   // SOS component count (or an identifier) does not fit SOF0
    kBadTableSelector = -8992,    // SOS table selector out of range
    kMissingTable = -8991,        // a component without its DC or AC table
    kEoiTooEarly = -8990,         // EOI before the row of MCUs was complete
    kNoMatchingCode = -7999,      // no code of the table matches the bits (or a bad symbol)
    kBadHuffmanList = -41,        // no memory for a table, or a marker inside a DHT code list
};

struct JPEG_Encode_Rec;
struct JPEG_Decode_Rec;

// Records max(bytes, 10,000) as the output buffer of encoders created from
// now on; returns the bytes such an encoder needs.
uint32_t JPEG_ENCODE_GET_MEM_NEEDED(uint32_t outputBufferBytes);
// A new encoder, or nullptr when memory or the table block cannot be had.
JPEG_Encode_Rec* JPEG_ENCODE_INITIATE();
JPEG_Encode_Rec* JPEG_ENCODE_INITIATE(const TableSource& source);
// Fills words 5 to 12, scales the quantization tables for the quality code
// and writes SOI to SOS through `write`. 0 on success.
int JPEG_ENCODE_START(JPEG_Encode_Rec* enc, JpegImageBlock* params, JpegWriteFn write);
// Encodes one row of MCUs. `rows` holds 16 rows of `rowBytes` each; the
// encoder may read up to `blockRowBytes` from it (the last MCU of a row whose
// width is not a multiple of 16 takes its extra columns from the next row).
// Bytes at or beyond `available` are read as 127.
int JPEG_ENCODE(JPEG_Encode_Rec* enc, const uint8_t* rows, size_t available);
int JPEG_ENCODE(JPEG_Encode_Rec* enc, const uint8_t* rows);  // available = blockRowBytes
// Completes the last byte with 1 bits, writes EOI and empties the buffer.
void JPEG_ENCODE_STOP(JPEG_Encode_Rec* enc);
// Closes the table file and releases the encoder; nullptr is allowed.
void JPEG_ENCODE_TERMINATE(JPEG_Encode_Rec* enc);

uint32_t JPEG_DECODE_GET_MEM_NEEDED(uint32_t inputBufferBytes);
JPEG_Decode_Rec* JPEG_DECODE_INITIATE();
JPEG_Decode_Rec* JPEG_DECODE_INITIATE(const TableSource& source);
// Reads the stream up to the end of SOS and fills `info` (also on failure).
int JPEG_DECODE_START(JPEG_Decode_Rec* dec, JpegImageBlock* info, JpegReadFn read);
// Decodes the next row of MCUs into `blockRow` (info->blockRowBytes bytes;
// rows are rowBytes apart). 0, kEoiTooEarly or another error code; after an
// error every further call returns the same code.
int JPEG_DECODE(JPEG_Decode_Rec* dec, uint8_t* blockRow);
void JPEG_DECODE_TERMINATE(JPEG_Decode_Rec* dec);
// The last negative result of the read callback (0 when none).
long JPEG_DECODE_LAST_READ_ERROR(const JPEG_Decode_Rec* dec);

}  // namespace orv::codec
