// A file known by a directory part and a file-name part that reports every
// failure as a numeric file error code instead of raising.
//
// The codes are those the whole Windows program uses for file failures; the
// image object, the buffered files of the readers and writers and the
// preferences file all build on this class.
#pragma once

#include <cstdint>
#include <string>

namespace orv::imagemem {

enum FileError : int {
    kFileOk = 0,
    kFileGeneric = 1,
    kFileNotFound = 2,
    kFileBadPath = 3,
    kFileTooManyOpen = 4,
    kFileAccessDenied = 5,
    kFileInvalidHandle = 6,
    kFileRemoveCurrentDir = 7,
    kFileDirectoryFull = 8,
    kFileBadSeek = 9,
    kFileHardIO = 10,
    kFileSharingViolation = 11,
    kFileLockViolation = 12,
    kFileDiskFull = 13,
    kFileEndOfFile = 14,
};

// The file error code for a host errno value.
int FileErrorFromErrno(int err);

// One memory area of a gathered read or write.
struct FilePiece {
    std::uint8_t* address;
    std::uint32_t count;
};

class CNamedFile {
public:
    enum OpenMode : std::uint8_t { kRead = 0, kWrite = 1, kReadWrite = 2 };
    enum SeekOrigin { kBegin = 0, kCurrent = 1, kEnd = 2 };
    static constexpr std::size_t kMaxPath = 260;

    CNamedFile() = default;
    virtual ~CNamedFile();
    CNamedFile(const CNamedFile&) = delete;
    CNamedFile& operator=(const CNamedFile&) = delete;

    // Stores both parts; the directory part is kept ending in a separator.
    void SetFileName(const std::string& name, const std::string& directory);
    const std::string& FileName() const { return name_; }
    const std::string& Directory() const { return directory_; }
    std::string FullPath() const { return directory_ + name_; }

    int Open(std::uint8_t mode);
    virtual void Close();
    bool IsOpen() const { return fd_ >= 0; }

    // Creates or truncates the file, then closes it again: 1 on failure.
    int CreateFile();
    // Closes (through the derived Close) and deletes the file.
    int DeleteFile();
    // Sets the length and makes sure the space is really taken.
    int SetLength(std::uint32_t length);

    int Seek(std::int64_t offset, int origin);
    // Reads exactly `count` bytes; fewer available gives kFileEndOfFile.
    int ReadBytes(void* address, std::uint32_t count);
    int WriteBytes(const void* address, std::uint32_t count);
    // Read or write `count` pieces as one run of file bytes from `offset` on,
    // in as few system calls as the host allows. The file position is left
    // where it was. A read that finds fewer bytes gives kFileEndOfFile.
    int ReadPiecesAt(std::uint64_t offset, const FilePiece* pieces, int count);
    int WritePiecesAt(std::uint64_t offset, const FilePiece* pieces, int count);
    int GetPosition(std::uint32_t& position) const;
    int GetLength(std::uint32_t& length) const;

private:
    int fd_ = -1;
    std::string directory_;
    std::string name_;
};

}  // namespace orv::imagemem
