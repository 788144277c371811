// A named file with an optional read buffer and an optional write buffer,
// sized from the free global memory of the moment. The image readers and
// writers and the thumbnail cache file build on it. Positions are absolute
// byte offsets; every failure comes back as a file error code.
#pragma once

#include <cstdint>

#include "imagemem/named_file.h"
#include "win/kernel/global_memory.h"

namespace orv::formats {

using imagemem::CNamedFile;

class CBufferedFile : public CNamedFile {
public:
    // Neither buffer is made when fewer than this many bytes would remain.
    static constexpr std::uint32_t kMinimumBuffer = 2000;
    static constexpr std::uint32_t kMaxWriteBuffer = 65535;

    CBufferedFile() = default;
    ~CBufferedFile() override;

    // on: a buffer of (free memory − keepFree) bytes, at most `maximum` when
    // maximum > 0; off: frees it.
    void SetReadBuffer(bool on, std::uint32_t keepFree, std::uint32_t maximum);
    // on: a buffer of (min(free memory, 65535) − keepFree) bytes; off: writes
    // out what waits and frees it.
    virtual int SetWriteBuffer(bool on, std::uint32_t keepFree);

    // Reads exactly `count` bytes (14 when the file ends first).
    int Read(void* address, std::uint32_t count);
    int Write(const void* address, std::uint32_t count);
    int Seek(std::uint32_t position);
    int Tell(std::uint32_t& position);
    int Flush();
    // Flushes, frees the buffers and closes.
    void Close() override;
    // The same, returning the code of the last write.
    int CloseFile();

    std::uint32_t ReadBufferSize() const { return readSize_; }
    std::uint32_t WriteBufferSize() const { return writeSize_; }

private:
    int Refill();
    void FreeReadBuffer();

    win::HGLOBAL readBlock_ = 0;
    std::uint8_t* read_ = nullptr;
    std::uint32_t readSize_ = 0;
    std::uint32_t readLoaded_ = 0;     // bytes the last refill loaded
    std::int64_t readStart_ = -1;      // file position of read_[0]; -1 empty
    std::uint32_t next_ = 0;           // position of the next byte for the user

    win::HGLOBAL writeBlock_ = 0;
    std::uint8_t* write_ = nullptr;
    std::uint32_t writeSize_ = 0;
    std::uint32_t writePos_ = 0;       // where write_[0] belongs
    std::uint32_t waiting_ = 0;
};

}  // namespace orv::formats
