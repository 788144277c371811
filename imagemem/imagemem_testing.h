// Test support: a private Windows directory, global heap and internal-error
// collector for each test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "imagemem/image_memory.h"
#include "imagemem/virtual_image.h"
#include "win/kernel/kernel.h"
#include <unistd.h>

namespace orv::imagemem::testing {

class ImageTest : public ::testing::Test {
protected:
    explicit ImageTest(win::DWORD heapBytes = 64u << 20)
        : heap_(heapBytes), heapScope_(heap_),
          errors_([this](const std::string& text) { internalErrors.push_back(text); })
    {
        dir = std::filesystem::temp_directory_path() /
              ("orv_img_" + std::to_string(::getpid()) + "_" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        win::SetWindowsDirectory(dir);
    }
    ~ImageTest() override
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    std::unique_ptr<CVirtualImage> newImage(int width, int height, int type)
    {
        int error = -1;
        auto image = CVirtualImage::NewImage(memory, width, height, type, error);
        EXPECT_EQ(error, 0);
        return image;
    }

    // Number of backing files in the Windows directory.
    int backingFiles() const
    {
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            n += e.path().filename().string().rfind("~SV_", 0) == 0;
        return n;
    }

    win::GlobalHeap heap_;
    win::ScopedGlobalHeap heapScope_;
    win::ScopedInternalErrorHook errors_;

public:
    std::filesystem::path dir;
    std::vector<std::string> internalErrors;
    CImageMemory memory;  // after the heap: freed before it
};

// A deterministic pixel value for (image seed, row, byte).
inline std::uint8_t pattern(int seed, int row, std::uint32_t i)
{
    return static_cast<std::uint8_t>(seed * 31 + row * 7 + i * 13 + (i >> 8));
}

}  // namespace orv::imagemem::testing
