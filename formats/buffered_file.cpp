/*
 * Puts optional read and write buffers between the caller and a named file. For reading, next_ is
 * the caller's position and the buffer mirrors the file from readStart_ on; for writing, the
 * waiting bytes belong at writePos_. Refill and Flush move data between buffers and file, each
 * seeking first, so the file's own position need not match the caller's. Without a buffer, calls
 * go straight to the file.
 */
#include "formats/buffered_file.h"

#include <algorithm>
#include <cstring>

namespace orv::formats {

using namespace orv::imagemem;
using namespace orv::win;

namespace {

// The usable buffer size for free memory `free`, or 0.
std::uint32_t bufferSize(std::uint32_t free, std::uint32_t keepFree)
{
    // Testing free against keepFree first keeps the unsigned subtraction from wrapping. With
    // keepFree 1000, 4000 free bytes give 3000, but 2900 would leave 1900 and give 0.
    if (free < CBufferedFile::kMinimumBuffer || free <= keepFree || free - keepFree <= CBufferedFile::kMinimumBuffer)
        return 0;
    return free - keepFree;
}

}  // namespace

CBufferedFile::~CBufferedFile()
{
    // During destruction the virtual SetWriteBuffer resolves to this class's version, so a derived
    // class that holds back rows of its own must be closed earlier.
    CBufferedFile::Close();
}

void CBufferedFile::FreeReadBuffer()
{
    if (readBlock_) {
        GlobalUnlock(readBlock_);
        GlobalFree(readBlock_);
    }
    readBlock_ = 0;
    read_ = nullptr;
    readSize_ = 0;
    readLoaded_ = 0;
    readStart_ = -1;
}

void CBufferedFile::SetReadBuffer(bool on, std::uint32_t keepFree, std::uint32_t maximum)
{
    FreeReadBuffer();
    if (!on)
        return;
    std::uint32_t size = bufferSize(GetFreeSpace(0), keepFree);
    if (maximum > 0)
        size = std::min(size, maximum);
    if (size == 0)
        return;
    readBlock_ = GlobalAlloc(GMEM_MOVEABLE, size);
    read_ = static_cast<std::uint8_t*>(GlobalLock(readBlock_));
    // Without memory the object stays usable: read_ is null and Read goes directly to the file.
    if (!read_) {
        FreeReadBuffer();
        return;
    }
    readSize_ = size;
    // Taking over the file's current position lets buffering start in the middle of a file.
    if (CNamedFile::GetPosition(next_) != kFileOk)
        next_ = 0;
}

int CBufferedFile::SetWriteBuffer(bool on, std::uint32_t keepFree)
{
    int code = kFileOk;
    if (writeBlock_) {
        // What waits is written before the block is freed, and the code of that write is returned
        // even if a new buffer follows.
        code = Flush();
        GlobalUnlock(writeBlock_);
        GlobalFree(writeBlock_);
        writeBlock_ = 0;
        write_ = nullptr;
        writeSize_ = 0;
    }
    if (!on)
        return code;
    // The cap applies before keepFree is taken off, so plenty of memory and a keepFree of 5535
    // give 60000 bytes.
    const std::uint32_t size = bufferSize(std::min(GetFreeSpace(0), kMaxWriteBuffer), keepFree);
    if (size == 0)
        return code;
    writeBlock_ = GlobalAlloc(GMEM_MOVEABLE, size);
    write_ = static_cast<std::uint8_t*>(GlobalLock(writeBlock_));
    if (!write_) {
        if (writeBlock_)
            GlobalFree(writeBlock_);
        writeBlock_ = 0;
        return code;
    }
    writeSize_ = size;
    waiting_ = 0;
    if (CNamedFile::GetPosition(writePos_) != kFileOk)
        writePos_ = 0;
    return code;
}

int CBufferedFile::Refill()
{
    std::uint32_t length = 0;
    int code = GetLength(length);
    if (code != kFileOk)
        return code;
    // The buffer is marked empty before loading, so a failed read cannot leave old bytes looking
    // valid.
    readStart_ = -1;
    readLoaded_ = 0;
    if (next_ >= length)
        return kFileEndOfFile;
    // Near the end only the remainder is loaded: with 5000 bytes in the file, a 3000-byte buffer
    // and next_ at 3000, n is 2000.
    const std::uint32_t n = std::min(readSize_, length - next_);
    code = CNamedFile::Seek(next_, kBegin);
    if (code == kFileOk)
        code = ReadBytes(read_, n);
    if (code != kFileOk)
        return code;
    readStart_ = next_;
    readLoaded_ = n;
    return kFileOk;
}

int CBufferedFile::Read(void* address, std::uint32_t count)
{
    if (!read_)
        return ReadBytes(address, count);
    auto* out = static_cast<std::uint8_t*>(address);
    if (count > readSize_) {
        // Too big for the buffer: straight from the file.
        readStart_ = -1;
        readLoaded_ = 0;
        int code = CNamedFile::Seek(next_, kBegin);
        if (code == kFileOk)
            code = ReadBytes(out, count);
        if (code == kFileOk)
            next_ += count;
        return code;
    }
    if (readStart_ < 0) {
        if (int code = Refill(); code != kFileOk)
            return code;
    }
    const std::uint32_t available =
        static_cast<std::uint32_t>(readStart_ + readLoaded_ - static_cast<std::int64_t>(next_));
    if (count <= available) {
        std::memcpy(out, read_ + (next_ - readStart_), count);
        next_ += count;
        return kFileOk;
    }
    // The request straddles the buffer's end. With 100 bytes left and 500 wanted, 100 are copied,
    // the buffer is refilled and 400 follow. One refill is enough unless the file ends, because
    // count is at most readSize_. If the refill fails, next_ has already passed the first part.
    std::memcpy(out, read_ + (next_ - readStart_), available);
    next_ += available;
    if (int code = Refill(); code != kFileOk)
        return code;
    const std::uint32_t rest = count - available;
    if (rest > readLoaded_)
        return kFileEndOfFile;
    std::memcpy(out + available, read_, rest);
    next_ += rest;
    return kFileOk;
}

int CBufferedFile::Flush()
{
    if (!write_ || waiting_ == 0)
        return kFileOk;
    int code = CNamedFile::Seek(writePos_, kBegin);
    if (code == kFileOk)
        code = WriteBytes(write_, waiting_);
    // The position advances and the count is cleared even after a failure, so those bytes are not
    // written again.
    writePos_ += waiting_;
    waiting_ = 0;
    return code;
}

int CBufferedFile::Write(const void* address, std::uint32_t count)
{
    if (!write_)
        return WriteBytes(address, count);
    const auto* in = static_cast<const std::uint8_t*>(address);
    if (waiting_ + count <= writeSize_) {
        std::memcpy(write_ + waiting_, in, count);
        waiting_ += count;
        return kFileOk;
    }
    if (count <= writeSize_) {
        // With a 3000-byte buffer, 2900 waiting and 500 coming, 100 bytes fill it, 3000 go out and
        // 400 stay waiting.
        const std::uint32_t part = writeSize_ - waiting_;
        std::memcpy(write_ + waiting_, in, part);
        waiting_ = writeSize_;
        if (int code = Flush(); code != kFileOk)
            return code;
        std::memcpy(write_, in + part, count - part);
        waiting_ = count - part;
        return kFileOk;
    }
    // Data larger than the buffer bypasses it, but the waiting bytes must go out first to keep the
    // file in order.
    if (int code = Flush(); code != kFileOk)
        return code;
    int code = CNamedFile::Seek(writePos_, kBegin);
    if (code == kFileOk)
        code = WriteBytes(in, count);
    if (code == kFileOk)
        writePos_ += count;
    return code;
}

int CBufferedFile::Seek(std::uint32_t position)
{
    // A position just past the loaded bytes is accepted too; the next read then finds 0 bytes
    // available and refills.
    if (read_ && readStart_ >= 0 && position >= readStart_ && position <= readStart_ + readLoaded_) {
        next_ = position;
        return kFileOk;
    }
    readStart_ = -1;
    readLoaded_ = 0;
    // Flush moves the file position itself, so it has to come before the seek. If both fail, the
    // flush code is the one returned.
    int code = Flush();
    const int seek = CNamedFile::Seek(position, kBegin);
    if (code == kFileOk)
        code = seek;
    next_ = position;
    writePos_ = position;
    return code;
}

int CBufferedFile::Tell(std::uint32_t& position)
{
    if (read_) {
        position = next_;
        return kFileOk;
    }
    if (write_) {
        // The caller's position includes bytes that have not reached the file yet.
        position = writePos_ + waiting_;
        return kFileOk;
    }
    return GetPosition(position);
}

void CBufferedFile::Close()
{
    CloseFile();
}

int CBufferedFile::CloseFile()
{
    int code = kFileOk;
    // Flushing needs an open file, so it happens before the close and is skipped on a second call,
    // such as the destructor's. The virtual call also lets a derived writer send out its own
    // waiting rows.
    if (IsOpen())
        code = SetWriteBuffer(false, 0);
    FreeReadBuffer();
    CNamedFile::Close();
    return code;
}

}  // namespace orv::formats
