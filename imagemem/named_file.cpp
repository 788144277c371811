/*
 * Wraps one POSIX file descriptor and turns host failures into the numeric file error codes. A
 * name and directory are set first, then Open fills fd_, which stays -1 while the file is closed
 * and is what the transfer, seek and length methods test before they touch the host. ReadBytes and
 * WriteBytes work at the current position, while ReadPiecesAt and WritePiecesAt share movePieces
 * and carry their own offset. Positions and lengths are handed out as 32-bit values, so seeks and
 * piece offsets above UINT32_MAX are refused.
 */
#include "imagemem/named_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace orv::imagemem {

// Values not listed, EINVAL among them, become kFileGeneric, so a caller that knows a more exact
// meaning must test for it first, as Seek does.
int FileErrorFromErrno(int err)
{
    switch (err) {
    case 0: return kFileOk;
    case ENOENT: return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return kFileBadPath;
    case EMFILE:
    case ENFILE: return kFileTooManyOpen;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return kFileAccessDenied;
    case EBADF: return kFileInvalidHandle;
    case EBUSY: return kFileSharingViolation;
    case ESPIPE:
    case EOVERFLOW: return kFileBadSeek;
    case EIO: return kFileHardIO;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kFileDiskFull;
    default: return kFileGeneric;
    }
}

CNamedFile::~CNamedFile()
{
    // Derived classes have already run their own Close; this only releases
    // the descriptor.
    CNamedFile::Close();
}

void CNamedFile::SetFileName(const std::string& name, const std::string& directory)
{
    name_ = name;
    directory_ = directory;
    if (!directory_.empty() && directory_.back() != '/')
        directory_ += '/';
}

int CNamedFile::Open(std::uint8_t mode)
{
    // Reopening drops the old descriptor first, so it does not leak. The qualified call keeps a
    // derived Close from running here.
    if (IsOpen())
        CNamedFile::Close();
    const std::string path = FullPath();
    // The longest accepted path has 259 characters. An empty name is refused because the path
    // would then be just the directory.
    if (name_.empty() || path.size() >= kMaxPath)
        return kFileBadPath;
    int flags = O_RDONLY;
    if (mode == kWrite)
        flags = O_WRONLY;
    else if (mode == kReadWrite)
        flags = O_RDWR;
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0)
        return FileErrorFromErrno(errno);
    // The host lets a directory be opened for reading, so that case is caught here and gets the
    // same code that EISDIR gives for the writing modes.
    struct stat st{};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return kFileAccessDenied;
    }
    fd_ = fd;
    return kFileOk;
}

void CNamedFile::Close()
{
    if (fd_ >= 0) {
        ::close(fd_);
        // The reset makes a second Close harmless, which the destructor relies on after a derived
        // class has already closed the file.
        fd_ = -1;
    }
}

int CNamedFile::CreateFile()
{
    const std::string path = FullPath();
    if (name_.empty() || path.size() >= kMaxPath)
        return 1;
    // The descriptor stays local and fd_ is not touched, so the caller still has to call Open
    // before using the file.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return 1;
    ::close(fd);
    return 0;
}

int CNamedFile::DeleteFile()
{
    // The virtual Close runs before the unlink, and the object stays closed even when the unlink
    // fails.
    Close();
    if (::unlink(FullPath().c_str()) != 0)
        return FileErrorFromErrno(errno);
    return kFileOk;
}

int CNamedFile::SetLength(std::uint32_t length)
{
    if (!IsOpen())
        return kFileInvalidHandle;
    if (::ftruncate(fd_, length) != 0)
        return FileErrorFromErrno(errno);
    if (length == 0)
        return kFileOk;
    // Reserve the blocks so that a full disk shows now, not at a later row
    // write; file systems without reservation get the last byte written.
    const int rc = ::posix_fallocate(fd_, 0, length);
    // posix_fallocate returns its error number instead of setting errno, so rc is what gets tested
    // and translated.
    if (rc == 0)
        return kFileOk;
    if (rc != EOPNOTSUPP && rc != EINVAL)
        return FileErrorFromErrno(rc);
    const std::uint8_t zero = 0;
    // For a length of 1000 the byte goes to offset 999. pwrite leaves the file position where it
    // was.
    if (::pwrite(fd_, &zero, 1, length - 1) != 1)
        return FileErrorFromErrno(errno);
    return kFileOk;
}

int CNamedFile::Seek(std::int64_t offset, int origin)
{
    if (!IsOpen())
        return kFileInvalidHandle;
    const int whence = origin == kCurrent ? SEEK_CUR : origin == kEnd ? SEEK_END : SEEK_SET;
    const off_t pos = ::lseek(fd_, static_cast<off_t>(offset), whence);
    // lseek reports a target before the start of the file as EINVAL, which the general table would
    // turn into kFileGeneric.
    if (pos < 0)
        return errno == EINVAL ? kFileBadSeek : FileErrorFromErrno(errno);
    if (pos > static_cast<off_t>(UINT32_MAX))
        return kFileBadSeek;
    return kFileOk;
}

int CNamedFile::ReadBytes(void* address, std::uint32_t count)
{
    if (!IsOpen())
        return kFileInvalidHandle;
    auto* p = static_cast<std::uint8_t*>(address);
    // A read may deliver less than asked, so the loop continues until count reaches zero. On
    // kFileEndOfFile the bytes already read stay in the buffer and the position has moved past
    // them.
    while (count > 0) {
        const ssize_t got = ::read(fd_, p, count);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return FileErrorFromErrno(errno);
        }
        if (got == 0)
            return kFileEndOfFile;
        p += got;
        count -= static_cast<std::uint32_t>(got);
    }
    return kFileOk;
}

int CNamedFile::WriteBytes(const void* address, std::uint32_t count)
{
    if (!IsOpen())
        return kFileInvalidHandle;
    const auto* p = static_cast<const std::uint8_t*>(address);
    while (count > 0) {
        const ssize_t put = ::write(fd_, p, count);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return FileErrorFromErrno(errno);
        }
        // A write that takes nothing without an error counts as a full disk; retrying it could
        // loop forever.
        if (put == 0)
            return kFileDiskFull;
        p += put;
        count -= static_cast<std::uint32_t>(put);
    }
    return kFileOk;
}

namespace {

// Moves the pieces through preadv or pwritev, picking up after partial
// transfers. `transfer` returns what the system call returned.
template <typename Transfer>
int movePieces(std::uint64_t offset, const FilePiece* pieces, int count, bool reading, Transfer transfer)
{
    // Only the starting offset is checked against the 32-bit limit. A negative count becomes zero
    // pieces and gives kFileOk.
    if (offset > UINT32_MAX)
        return kFileBadSeek;
    const std::size_t total = static_cast<std::size_t>(std::max(count, 0));
    // The pieces are copied because partial transfers change the entries, and the caller's array
    // is const. Up to 64 fit on the stack; longer lists use the vector.
    iovec local[64];
    std::vector<iovec> large(total > std::size(local) ? total : 0);
    iovec* iov = large.empty() ? local : large.data();
    for (std::size_t i = 0; i < total; ++i)
        iov[i] = {pieces[i].address, pieces[i].count};
    std::size_t next = 0;
    while (next < total) {
        // Empty pieces are skipped before the call, since a transfer made up only of them would
        // return 0 and be taken for end of file or a full disk.
        if (iov[next].iov_len == 0) {
            ++next;
            continue;
        }
        // The host rejects more than IOV_MAX entries in one call, so longer lists go out in
        // several rounds.
        const int n = static_cast<int>(std::min<std::size_t>(total - next, IOV_MAX));
        const ssize_t moved = transfer(&iov[next], n, static_cast<off_t>(offset));
        if (moved < 0) {
            if (errno == EINTR)
                continue;
            return FileErrorFromErrno(errno);
        }
        if (moved == 0)
            return reading ? kFileEndOfFile : kFileDiskFull;
        offset += static_cast<std::uint64_t>(moved);
        // Consumes the moved bytes from the front entries. With lengths 3, 0, 1, 2 and 4 bytes
        // moved, the first entry takes 3, the empty one takes a step of 0 and is passed, the third
        // takes 1, and next stops at the last piece.
        for (std::size_t left = static_cast<std::size_t>(moved); left > 0;) {
            const std::size_t step = std::min(left, iov[next].iov_len);
            iov[next].iov_base = static_cast<std::uint8_t*>(iov[next].iov_base) + step;
            iov[next].iov_len -= step;
            left -= step;
            if (iov[next].iov_len == 0)
                ++next;
        }
    }
    return kFileOk;
}

}  // namespace

int CNamedFile::ReadPiecesAt(std::uint64_t offset, const FilePiece* pieces, int count)
{
    if (!IsOpen())
        return kFileInvalidHandle;
    // preadv takes the offset as an argument, so the descriptor's own position is not used or
    // moved.
    return movePieces(offset, pieces, count, true,
                      [this](const iovec* v, int n, off_t at) { return ::preadv(fd_, v, n, at); });
}

int CNamedFile::WritePiecesAt(std::uint64_t offset, const FilePiece* pieces, int count)
{
    if (!IsOpen())
        return kFileInvalidHandle;
    return movePieces(offset, pieces, count, false,
                      [this](const iovec* v, int n, off_t at) { return ::pwritev(fd_, v, n, at); });
}

int CNamedFile::GetPosition(std::uint32_t& position) const
{
    if (!IsOpen())
        return kFileInvalidHandle;
    const off_t pos = ::lseek(fd_, 0, SEEK_CUR);
    if (pos < 0)
        return FileErrorFromErrno(errno);
    position = static_cast<std::uint32_t>(pos);
    return kFileOk;
}

int CNamedFile::GetLength(std::uint32_t& length) const
{
    if (!IsOpen())
        return kFileInvalidHandle;
    struct stat st{};
    if (::fstat(fd_, &st) != 0)
        return FileErrorFromErrno(errno);
    // Longer files report UINT32_MAX instead of a wrapped, much smaller length.
    length = st.st_size > static_cast<off_t>(UINT32_MAX) ? UINT32_MAX : static_cast<std::uint32_t>(st.st_size);
    return kFileOk;
}

}  // namespace orv::imagemem
