// What a still capture writes into: an image of one or four bytes per pixel
// whose rows are reached between lock and unlock. CVirtualImage is reached
// through VirtualImageTarget; tools and tests use MemoryImage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orv::imagemem {
class CVirtualImage;
}

namespace orv::digitize {

class CaptureImage {
public:
    virtual ~CaptureImage() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    // Four bytes per pixel (0, R, G, B) when true, one grey byte when false.
    virtual bool colour() const = 0;
    virtual void lock() = 0;
    virtual uint8_t* rowForWrite(int row) = 0;
    virtual void unlock() = 0;
};

// An image held in one vector; rows are width * (4 or 1) bytes.
class MemoryImage final : public CaptureImage {
public:
    MemoryImage(int width, int height, bool colour)
        : width_(width), height_(height), colour_(colour),
          pixels_(static_cast<size_t>(width) * height * (colour ? 4 : 1), 0)
    {
    }
    int width() const override { return width_; }
    int height() const override { return height_; }
    bool colour() const override { return colour_; }
    void lock() override {}
    uint8_t* rowForWrite(int row) override { return pixels_.data() + static_cast<size_t>(row) * rowBytes(); }
    void unlock() override {}

    size_t rowBytes() const { return static_cast<size_t>(width_) * (colour_ ? 4 : 1); }
    const uint8_t* row(int r) const { return pixels_.data() + static_cast<size_t>(r) * rowBytes(); }
    const std::vector<uint8_t>& pixels() const { return pixels_; }

private:
    int width_, height_;
    bool colour_;
    std::vector<uint8_t> pixels_;
};

// The Windows program's image object, locked under the owner tag "DI".
class VirtualImageTarget final : public CaptureImage {
public:
    explicit VirtualImageTarget(imagemem::CVirtualImage& image) : image_(image) {}
    int width() const override;
    int height() const override;
    bool colour() const override;
    void lock() override;
    uint8_t* rowForWrite(int row) override;
    void unlock() override;

private:
    imagemem::CVirtualImage& image_;
};

}  // namespace orv::digitize
