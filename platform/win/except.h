// The framework's exception family: CException and the file and memory
// exceptions. Thrown and caught by value (catch (const CException&)).
#pragma once

#include <string>

namespace orv::win {

class CException {
public:
    virtual ~CException() = default;
};

class CMemoryException : public CException {};

class CFileException : public CException {
public:
    // Causes, numbered as the program's file error codes.
    enum Cause {
        none = 0,
        generic = 1,
        fileNotFound = 2,
        badPath = 3,
        tooManyOpenFiles = 4,
        accessDenied = 5,
        invalidFile = 6,
        removeCurrentDir = 7,
        directoryFull = 8,
        badSeek = 9,
        hardIO = 10,
        sharingViolation = 11,
        lockViolation = 12,
        diskFull = 13,
        endOfFile = 14,
    };

    explicit CFileException(int cause = generic, long osError = -1, std::string fileName = {})
        : m_cause(cause), m_lOsError(osError), m_strFileName(std::move(fileName))
    {
    }

    int m_cause;
    long m_lOsError;
    std::string m_strFileName;

    // The cause for a host errno value.
    static int causeFromErrno(int err);
};

[[noreturn]] void AfxThrowMemoryException();
[[noreturn]] void AfxThrowFileException(int cause, long osError = -1, const std::string& fileName = {});

}  // namespace orv::win
