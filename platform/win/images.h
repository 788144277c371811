// Image resources drawn into host pixmaps (private to this layer).
#pragma once

#include "win/res/resource_script.h"

#include <QImage>
#include <QPixmap>

namespace orv::win {

QImage renderImage(const res::Image& image);
// Null pixmap when there is no such resource. Icons IDI_* are the system's.
QPixmap iconPixmap(int id);
QPixmap bitmapPixmap(int id);

}  // namespace orv::win
