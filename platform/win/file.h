// CFile: the framework's binary file over the host file system. Failures
// raise CFileException with the cause of the program's file error table.
#pragma once

#include "except.h"

#include <cstdint>
#include <string>

namespace orv::win {

class CFile {
public:
    enum OpenFlags : unsigned {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        modeCreate = 0x1000,
    };
    enum SeekPosition { begin = 0, current = 1, end = 2 };

    CFile() = default;
    // Opens or raises.
    CFile(const std::string& path, unsigned flags);
    virtual ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // Returns false and fills `error` (when given) instead of raising.
    virtual bool Open(const std::string& path, unsigned flags, CFileException* error = nullptr);
    virtual void Close();
    // Closes without raising (after a failure).
    void Abort();
    bool IsOpen() const { return fd_ >= 0; }

    // Reads up to `count` bytes; returns how many were read (fewer at the end).
    virtual uint32_t Read(void* buffer, uint32_t count);
    virtual void Write(const void* buffer, uint32_t count);
    virtual int64_t Seek(int64_t offset, SeekPosition from);
    void SeekToBegin() { Seek(0, begin); }
    int64_t SeekToEnd() { return Seek(0, end); }
    virtual uint32_t GetLength() const;
    virtual void SetLength(uint32_t length);
    uint32_t GetPosition() const;
    const std::string& GetFilePath() const { return path_; }

    static void Remove(const std::string& path);
    static void Rename(const std::string& from, const std::string& to);

private:
    [[noreturn]] void fail(int err) const;

    int fd_ = -1;
    std::string path_;
};

}  // namespace orv::win
