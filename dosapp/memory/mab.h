// Block memory of the DOS program: up to 120 blocks of any size, addressed
// by 16-bit handles, kept in a page store (expanded memory first, then the
// page file ORVDOS.PAG) and brought into conventional memory as windows on
// demand. The least recently used windows are evicted when memory runs
// short; only windows handed out for writing are written back.
#pragma once

#include "dos/pc.h"

#include <array>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace orv::dosapp {

inline constexpr uint16_t kNoBlock = 0xFFFF;

// The program's fatal-error exit, as an exception for the shell to report.
class FatalError : public std::runtime_error {
public:
    FatalError(uint16_t code, std::string text)
        : std::runtime_error("fatal error " + std::to_string(code) + ": " + text), code(code), text(std::move(text))
    {
    }
    uint16_t code;
    std::string text;
};

enum class BlockState : uint16_t { Empty = 0, Freed = 1, Allocated = 2, PartResident = 3, WholeResident = 4 };

struct BlockRecord {
    BlockState state = BlockState::Empty;
    uint16_t dirty = 0;
    uint32_t useStamp = 0;
    uint32_t pageOffset = 0;
    uint32_t extentLength = 0;
    uint32_t blockSize = 0;
    uint8_t* window = nullptr;
    uint32_t windowLength = 0;
    uint32_t windowStart = 0;
};

class Mab {
public:
    static constexpr int kRecords = 120;
    static constexpr uint32_t kWindowReserve = 10'000;
    static constexpr uint32_t kCompactDiskLimit = 5'242'880;

    struct Hooks {
        // The shell's FatalError; if it returns, FatalError is thrown.
        std::function<void(uint16_t code, const std::string& text)> fatal;
        std::function<void(uint32_t done, uint32_t total)> progress;  // (0, 0) clears the bar
        std::function<void(bool busy)> busyPointer;
    };

    explicit Mab(dos::Pc& pc, Hooks hooks = {});
    ~Mab();
    Mab(const Mab&) = delete;
    Mab& operator=(const Mab&) = delete;

    // MabInit: creates ORVDOS.PAG in `programDir` (a DOS path) and sets up EMS.
    void init(const std::string& programDir, bool emsAllowed);
    // MabShutdown: closes and deletes ORVDOS.PAG and releases the EMS pages.
    void shutdown();
    // The free far heap recorded at the end of start-up.
    void setBudget(uint32_t bytes) { budget_ = bytes; }
    uint32_t budget() const { return budget_; }

    void allocate(uint32_t size, uint16_t& holder);
    void free(uint16_t& holder);
    // mab_get_ptr. Forms: read (1, 0), fill (0, 1), change (1, 1).
    uint8_t* getPtr(uint16_t handle, uint32_t offset, uint32_t length, uint32_t hint, bool read, bool dirty);
    void copyRange(uint16_t src, uint16_t dst, uint32_t offset, uint32_t length);
    void duplicate(uint16_t src, uint16_t& dstHolder);
    bool reserveHeap(uint32_t bytes);
    void* allocFar(uint32_t bytes);
    void freeFar(void* p);
    void compact();

    uint32_t liveBytes() const;
    uint32_t freedBytes() const;
    uint64_t freeStoreBytes();

    // State, for the help texts and tests.
    const BlockRecord& record(uint16_t handle) const { return records_.at(handle); }
    uint32_t blockSize(uint16_t handle) const { return records_.at(handle).blockSize; }
    uint32_t pageEnd() const { return pageEnd_; }
    uint32_t fileLength() const { return fileLength_; }
    uint32_t emsStoreSize() const { return emsStoreSize_; }
    uint32_t emsTotal() const { return emsTotal_; }
    bool tooLittleEms() const { return tooLittleEms_; }
    bool compactionAllowed() const { return compactionAllowed_ == 1; }
    uint64_t bytesWrittenBack() const { return bytesWritten_; }
    uint64_t bytesReadIn() const { return bytesRead_; }
    uint16_t emsPagesAllocated() const { return emsPagesAllocated_; }

private:
    [[noreturn]] void fatal(uint16_t code, const std::string& text);
    void setupEms();
    void transfer(bool write, uint32_t pageOffset, uint32_t length, uint8_t* buffer);
    void emsTransfer(bool write, uint32_t pageOffset, uint32_t length, uint8_t* buffer);
    void fileTransfer(bool write, uint32_t filePos, uint32_t length, uint8_t* buffer);
    void growFile();
    // Evicts the least recently used resident window; false when none is left.
    bool evictOldest();
    void evict(BlockRecord& r);
    uint64_t freeDiskBytes();
    BlockRecord& live(uint16_t handle, const char* what);
    // mab_get_ptr; with mayFail, null instead of the fatal error when no
    // memory is left for the window.
    uint8_t* window(uint16_t handle, uint32_t offset, uint32_t length, uint32_t hint, bool read, bool dirty, bool mayFail);

    dos::Pc& pc_;
    Hooks hooks_;
    std::array<BlockRecord, kRecords> records_{};
    uint32_t useCounter_ = 0;
    uint32_t pageEnd_ = 0;
    uint32_t fileLength_ = 0;
    uint16_t emsHandle_ = 0;
    uint16_t emsFrame_ = 0;
    uint16_t emsPagesAllocated_ = 0;
    uint32_t emsStoreSize_ = 0;
    uint32_t emsTotal_ = 0;
    bool tooLittleEms_ = false;
    uint32_t budget_ = 0;
    int compactionAllowed_ = -1;  // undecided until the first allocation
    std::string pagePath_;
    uint16_t pageFile_ = 0;
    bool fileOpen_ = false;
    int pinned_ = -1;  // a record copyRange keeps resident while it gets the other pointer
    uint64_t bytesWritten_ = 0;
    uint64_t bytesRead_ = 0;
};

}  // namespace orv::dosapp
