/*
 * Forwards the image-target calls to a virtual image; lock and unlock pass the same tag, so they
 * must be changed together.
 */
#include "card/digitize/capture_image.h"
#include "imagemem/virtual_image.h"

namespace orv::digitize {
namespace {
constexpr uint16_t kTagDigitize = imagemem::MakeTag("DI");
}

int VirtualImageTarget::width() const { return image_.GetWidth(); }
int VirtualImageTarget::height() const { return image_.GetHeight(); }
// Any type other than IMAGE_RGB32 is reported as not colour.
bool VirtualImageTarget::colour() const { return image_.GetType() == imagemem::IMAGE_RGB32; }
void VirtualImageTarget::lock() { image_.Lock(kTagDigitize); }
uint8_t* VirtualImageTarget::rowForWrite(int row) { return image_.RowForWrite(row); }
void VirtualImageTarget::unlock() { image_.Unlock(kTagDigitize); }

}  // namespace orv::digitize
