// Test support for the image file tests: a private directory and global
// heap, images filled with a known pattern, and files as byte strings.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/image_io.h"
#include "imagemem/imagemem_testing.h"

namespace orv::formats::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::filesystem::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The expected value of byte i of image row r: colour pixels keep byte 0 at 0.
inline std::uint8_t pixelByte(int type, int seed, int row, std::uint32_t i)
{
    return type == imagemem::IMAGE_RGB32 && i % 4 == 0 ? 0 : imagemem::testing::pattern(seed, row, i);
}

class FormatsTest : public imagemem::testing::ImageTest {
protected:
    std::unique_ptr<imagemem::CVirtualImage> patternImage(int width, int height, int type, int seed)
    {
        auto image = newImage(width, height, type);
        image->Lock(imagemem::MakeTag("TE"));
        for (int r = 0; r < height; ++r) {
            std::uint8_t* row = image->RowForWrite(r);
            for (std::uint32_t i = 0; i < image->MemoryRowBytes(); ++i)
                row[i] = pixelByte(type, seed, r, i);
        }
        image->Unlock(imagemem::MakeTag("TE"));
        return image;
    }

    // Every row of an image as one byte string (memory layout).
    Bytes imageBytes(imagemem::CVirtualImage& image)
    {
        Bytes out;
        image.Lock(imagemem::MakeTag("TE"));
        for (int r = 0; r < image.GetHeight(); ++r) {
            const std::uint8_t* row = image.RowForRead(r);
            out.insert(out.end(), row, row + image.MemoryRowBytes());
        }
        image.Unlock(imagemem::MakeTag("TE"));
        return out;
    }

    // Saves through the writer of `code`; the save's result.
    int save(imagemem::CVirtualImage& image, const std::filesystem::path& path, const WriterOptions& options = {},
             std::int32_t resolution = 72)
    {
        auto writer = CreateWriter(FileTypeFromExtension(path.filename().string()), options);
        EXPECT_TRUE(writer);
        if (!writer)
            return -1;
        writer->SetFileName(path.filename().string(), path.parent_path().string());
        return SaveImageToWriter(*writer, resolution, false, image);
    }

    struct Loaded {
        int status = -1;  // ReadHeader's status, or the load's result
        FileInfo info;
        std::unique_ptr<imagemem::CVirtualImage> image;
    };
    // Opens, reads the header and loads a file the way the open command does.
    Loaded load(const std::filesystem::path& path)
    {
        Loaded out;
        auto reader = CreateReader(FileTypeFromExtension(path.filename().string()));
        EXPECT_TRUE(reader);
        if (!reader)
            return out;
        reader->SetFileName(path.filename().string(), path.parent_path().string());
        if (reader->Open(imagemem::CNamedFile::kRead) != 0)
            return out;
        out.status = reader->ReadHeader();
        if (out.status != 0)
            return out;
        out.info = reader->GetFileInfo();
        const int type = out.info.kind == kKindGrey ? imagemem::IMAGE_GREY8 : imagemem::IMAGE_RGB32;
        out.image = newImage(out.info.width, out.info.height, type);
        if (type == imagemem::IMAGE_GREY8)
            reader->ReadGreyRow(-1, nullptr);
        else
            reader->ReadColourRow(-1, nullptr);
        out.status = LoadImageFromReader(*reader, *out.image);
        return out;
    }
};

}  // namespace orv::formats::testing
