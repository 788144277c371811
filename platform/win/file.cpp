/*
 * Wraps a POSIX file descriptor in a binary file object and turns errno values into framework
 * exceptions. Open must succeed before data can move; reads, writes, seeks and length calls on a
 * closed object raise an error. Failures on the open descriptor pass through fail, which adds the
 * stored path. That path outlives Close and Abort, so a later error still names the file last
 * opened.
 */
#include "file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orv::win {

int CFileException::causeFromErrno(int err)
{
    // Several errno values share one cause, so the mapping can't be reversed; the exception
    // carries the raw errno beside it.
    switch (err) {
    case 0: return none;
    case ENOENT: return fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return badPath;
    case EMFILE:
    case ENFILE: return tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return accessDenied;
    case EBADF: return invalidFile;
    case EBUSY: return sharingViolation;
    case EINVAL:
    case ESPIPE: return badSeek;
    case EIO: return hardIO;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return diskFull;
    default: return generic;
    }
}

void AfxThrowMemoryException() { throw CMemoryException(); }

void AfxThrowFileException(int cause, long osError, const std::string& fileName)
{
    throw CFileException(cause, osError, fileName);
}

CFile::CFile(const std::string& path, unsigned flags)
{
    // Virtual dispatch doesn't reach derived classes during construction, so this runs CFile's own
    // Open.
    CFileException e;
    if (!Open(path, flags, &e))
        throw e;
}

CFile::~CFile() { Abort(); }

bool CFile::Open(const std::string& path, unsigned flags, CFileException* error)
{
    // The old file is closed first, so a failed Open leaves the object closed, not on its former
    // file.
    Abort();
    int oflags = 0;
    // The low two bits choose the access mode; a value of 3 falls to read-only.
    switch (flags & 3u) {
    case modeWrite: oflags = O_WRONLY; break;
    case modeReadWrite: oflags = O_RDWR; break;
    default: oflags = O_RDONLY; break;
    }
    if (flags & modeCreate)
        oflags |= O_CREAT | O_TRUNC;
    const int fd = ::open(path.c_str(), oflags | O_CLOEXEC, 0644);
    if (fd < 0) {
        // Saved at once, because building the exception copies a string and may change errno.
        const int err = errno;
        if (error)
            *error = CFileException(CFileException::causeFromErrno(err), err, path);
        return false;
    }
    fd_ = fd;
    path_ = path;
    return true;
}

void CFile::Close()
{
    if (fd_ < 0)
        return;
    const int fd = fd_;
    // Cleared before the close, so that if fail throws, the destructor won't close the same
    // descriptor number again.
    fd_ = -1;
    if (::close(fd) != 0)
        fail(errno);
}

void CFile::Abort()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

void CFile::fail(int err) const { AfxThrowFileException(CFileException::causeFromErrno(err), err, path_); }

uint32_t CFile::Read(void* buffer, uint32_t count)
{
    if (fd_ < 0)
        AfxThrowFileException(CFileException::invalidFile, EBADF, path_);
    uint32_t done = 0;
    auto* p = static_cast<char*>(buffer);
    // One read may return less than asked. With 10 bytes left and a count of 16, a pass may yield
    // 10, the next 0, and the result is 10.
    while (done < count) {
        const ssize_t n = ::read(fd_, p + done, count - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
        }
        if (n == 0)
            break;
        done += static_cast<uint32_t>(n);
    }
    return done;
}

void CFile::Write(const void* buffer, uint32_t count)
{
    if (fd_ < 0)
        AfxThrowFileException(CFileException::invalidFile, EBADF, path_);
    uint32_t done = 0;
    const auto* p = static_cast<const char*>(buffer);
    // Continues after short writes. If a later pass fails, the bytes already written stay in the
    // file.
    while (done < count) {
        const ssize_t n = ::write(fd_, p + done, count - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
        }
        done += static_cast<uint32_t>(n);
    }
}

int64_t CFile::Seek(int64_t offset, SeekPosition from)
{
    if (fd_ < 0)
        AfxThrowFileException(CFileException::invalidFile, EBADF, path_);
    const int whence = from == begin ? SEEK_SET : from == current ? SEEK_CUR : SEEK_END;
    const off_t r = ::lseek(fd_, static_cast<off_t>(offset), whence);
    if (r < 0)
        fail(errno);
    return r;
}

uint32_t CFile::GetLength() const
{
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0)
        fail(fd_ < 0 ? EBADF : errno);
    return static_cast<uint32_t>(st.st_size);
}

void CFile::SetLength(uint32_t length)
{
    if (fd_ < 0 || ::ftruncate(fd_, static_cast<off_t>(length)) != 0)
        fail(fd_ < 0 ? EBADF : errno);
}

uint32_t CFile::GetPosition() const
{
    // Seeking by 0 from the current place reports the offset without moving it.
    const off_t r = fd_ < 0 ? -1 : ::lseek(fd_, 0, SEEK_CUR);
    if (r < 0)
        fail(fd_ < 0 ? EBADF : errno);
    return static_cast<uint32_t>(r);
}

void CFile::Remove(const std::string& path)
{
    if (::unlink(path.c_str()) != 0)
        AfxThrowFileException(CFileException::causeFromErrno(errno), errno, path);
}

void CFile::Rename(const std::string& from, const std::string& to)
{
    // An existing target is replaced; an error names the source path.
    if (std::rename(from.c_str(), to.c_str()) != 0)
        AfxThrowFileException(CFileException::causeFromErrno(errno), errno, from);
}

}  // namespace orv::win
