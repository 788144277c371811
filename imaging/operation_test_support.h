// A stand-in for the image document window, with its own Windows directory,
// global heap and image memory, for the operation tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <vector>

#include "imaging/operation.h"
#include "win/kernel/kernel.h"
#include <unistd.h>

namespace orv::imaging::test {

// Lets image operations run without a real window: what an operation asks of its host is recorded
// in lists and counters, and alert answers come from a map the test fills in. The fixture
// redirects the Windows directory to a private one and points the window at its own image memory
// before the test body runs. A test can then make an image, run an operation on it, and compare
// snapshots, recorded calls or the number of files left behind.
class FakeWindow : public CImageWindowHost {
public:
    static constexpr int kBeep = -1;  // recorded among the alerts
    int Alert(int id) override {
        alerts.push_back(id);
        // An id with no entry in answers gets kButtonContinue, so a test scripts just the alerts
        // whose answer matters to it.
        auto it = answers.find(id);
        return it == answers.end() ? kButtonContinue : it->second;
    }
    void InvalidateImageRect(const ImageRect& r) override { invalidated.push_back(r); }
    std::unique_ptr<CVirtualImage> ExchangeImage(std::unique_ptr<CVirtualImage> next) override {
        ++exchanges;
        // After the swap next holds the previous image, so ownership of it passes to the caller;
        // it is null if the window had none.
        std::swap(image, next);
        return next;
    }
    void RepaintMain() override { ++mainRepaints; }
    void Beep() override { alerts.push_back(kBeep); }
    CImageMemory& Memory() override { return *memory; }
    std::string BackupDirectory() override {
        return backupDirectory.empty() ? CImageWindowHost::BackupDirectory() : backupDirectory;
    }

    CImageMemory* memory = nullptr;
    std::unique_ptr<CVirtualImage> image;
    std::vector<int> alerts;
    std::map<int, int> answers;
    std::vector<ImageRect> invalidated;
    int exchanges = 0;
    int mainRepaints = 0;
    std::string backupDirectory;
};

struct Snapshot {
    int width = 0, height = 0, type = 0;
    std::vector<std::uint8_t> bytes;
    bool operator==(const Snapshot&) const = default;
};

class OperationTest : public ::testing::Test {
protected:
    explicit OperationTest(win::DWORD heapBytes = 16u << 20)
        : heap_(heapBytes), heapScope_(heap_),
          errors_([this](const std::string& text) { internalErrors.push_back(text); }) {
        // Process id and test name keep test processes running at the same time out of each
        // other's files.
        dir_ = std::filesystem::temp_directory_path() /
               ("orv_ops_" + std::to_string(::getpid()) + "_" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        // Read before the redirection below, since the destructor puts this value back.
        savedDir_ = win::WindowsDirectory();
        win::SetWindowsDirectory(dir_);
        window.memory = &memory;
    }
    ~OperationTest() override {
        window.image.reset();
        win::SetWindowsDirectory(savedDir_);
        // The error_code overload reports a failed removal without throwing, which in a destructor
        // would end the program.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // Gives the window a new image whose sample i of row y is f(x, y, i).
    CVirtualImage& MakeImage(int w, int h, int type) {
        int error = -1;
        window.image = CVirtualImage::NewImage(memory, w, h, type, error);
        EXPECT_EQ(error, 0);
        CVirtualImage& img = *window.image;
        img.Lock(imagemem::MakeTag("LO"));
        const int bpp = bytesPerPixel(type);
        for (int y = 0; y < h; ++y) {
            std::uint8_t* row = img.RowForWrite(y);
            // Values wrap at 256 and vary with row and column: i = 5, y = 3 gives 65 + 87 + 1 =
            // 153. Byte 0 of a four-byte pixel stays 0.
            for (int i = 0; i < w * bpp; ++i)
                row[i] = (bpp == 4 && i % 4 == 0) ? 0 : static_cast<std::uint8_t>(i * 13 + y * 29 + (i * y) % 7);
        }
        img.Unlock(imagemem::MakeTag("LO"));
        return img;
    }

    Snapshot Snap() {
        CVirtualImage& img = *window.image;
        Snapshot s{img.GetWidth(), img.GetHeight(), img.GetType(), {}};
        img.Lock(imagemem::MakeTag("SA"));
        for (int y = 0; y < s.height; ++y) {
            const std::uint8_t* row = img.RowForRead(y);
            // The bytes are copied out at once because a later row request may end the life of
            // this address.
            s.bytes.insert(s.bytes.end(), row, row + img.MemoryRowBytes());
        }
        img.Unlock(imagemem::MakeTag("SA"));
        return s;
    }

    int Files() const {
        int n = 0;
        // Adds 1 for a regular file and 0 for anything else; subdirectories are not entered.
        for (const auto& e : std::filesystem::directory_iterator(dir_)) n += e.is_regular_file();
        return n;
    }

    win::GlobalHeap heap_;
    win::ScopedGlobalHeap heapScope_;
    win::ScopedInternalErrorHook errors_;
    std::filesystem::path dir_, savedDir_;

public:
    std::vector<std::string> internalErrors;
    // Declared before window, so it is destroyed after the window that points to it.
    CImageMemory memory;
    FakeWindow window;
};

}  // namespace orv::imaging::test
