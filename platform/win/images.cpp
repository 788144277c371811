/*
 * Turns drawing scripts and system icon ids into Qt pictures. renderImage replays the ops of one
 * resource in order on a transparent canvas, so later ops paint over earlier ones. iconPixmap and
 * bitmapPixmap look an id up in the built-in resources, render it on the first request and keep
 * the pixmap in a cache of their own; ids in the IDI_ range go to systemIcon instead. Colours are
 * 32-bit ARGB values, and a shape whose pen or brush has a zero alpha byte gets no outline or no
 * filling.
 */
#include "images.h"

#include "winbase.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygon>

#include <map>

namespace orv::win {

namespace {

QColor colour(uint32_t argb) { return QColor::fromRgba(argb); }

// Alpha is the top byte, so 0x00FF0000 yields no outline while 0xFFFF0000 gives opaque red. Miter
// joins keep corners sharp, where Qt's default bevel would cut them off.
QPen pen(const res::DrawOp& op)
{
    if ((op.pen >> 24) == 0)
        return Qt::NoPen;
    QPen p(colour(op.pen));
    p.setWidth(op.penWidth);
    p.setJoinStyle(Qt::MiterJoin);
    return p;
}

QBrush brush(const res::DrawOp& op) { return (op.brush >> 24) == 0 ? QBrush(Qt::NoBrush) : QBrush(colour(op.brush)); }

// The system's own icons, drawn as a 32 x 32 picture each.
QImage systemIcon(int id)
{
    QImage img(32, 32, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QFont f("Sans", 16, QFont::Bold);
    p.setFont(f);
    switch (id) {
    case IDI_HAND:
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(QColor(220, 0, 0));
        p.drawEllipse(2, 2, 28, 28);
        p.setPen(QPen(Qt::white, 4));
        p.drawLine(10, 10, 22, 22);
        p.drawLine(22, 10, 10, 22);
        break;
    case IDI_QUESTION:
    case IDI_ASTERISK:
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(id == IDI_QUESTION ? QColor(0, 128, 0) : QColor(0, 0, 200));
        p.drawEllipse(2, 2, 28, 28);
        p.setPen(Qt::white);
        p.drawText(QRect(2, 2, 28, 28), Qt::AlignCenter, id == IDI_QUESTION ? "?" : "i");
        break;
    case IDI_EXCLAMATION: {
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(QColor(255, 220, 0));
        p.drawPolygon(QPolygon({QPoint(16, 2), QPoint(30, 29), QPoint(2, 29)}));
        p.setPen(Qt::black);
        p.drawText(QRect(2, 8, 28, 22), Qt::AlignCenter, "!");
        break;
    }
    default:  // IDI_APPLICATION: a small window
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(Qt::white);
        p.drawRect(3, 5, 26, 22);
        // The title bar covers the top of the white body, so it has to be drawn after it.
        p.setBrush(QColor(0, 0, 128));
        p.drawRect(3, 5, 26, 5);
        break;
    }
    return img;
}

}  // namespace

QImage renderImage(const res::Image& image)
{
    QImage img(image.w, image.h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    for (const res::DrawOp& op : image.ops) {
        const auto& c = op.coords;
        switch (op.kind) {
        // Fill replaces every pixel, alpha included, and so wipes whatever earlier ops drew.
        case res::DrawOp::Kind::Fill: img.fill(colour(op.brush)); break;
        case res::DrawOp::Kind::Rect:
            p.setPen(pen(op));
            p.setBrush(brush(op));
            // Qt draws a one-pixel outline one pixel wider and higher than the size it is given.
            // Taking one off keeps it in the box: 0, 0, 32, 32 touches columns 0 to 31.
            p.drawRect(c[0], c[1], c[2] - 1, c[3] - 1);
            break;
        case res::DrawOp::Kind::Ellipse:
            p.setRenderHint(QPainter::Antialiasing, true);
            p.setPen(pen(op));
            p.setBrush(brush(op));
            p.drawEllipse(c[0], c[1], c[2] - 1, c[3] - 1);
            // Switched off again so that later lines and polygons keep hard edges.
            p.setRenderHint(QPainter::Antialiasing, false);
            break;
        case res::DrawOp::Kind::Line:
            p.setPen(pen(op));
            p.drawLine(c[0], c[1], c[2], c[3]);
            break;
        case res::DrawOp::Kind::Polygon: {
            QPolygon poly;
            // Coordinates pair up as x, y. The bound drops an unpaired last value, so seven values
            // give three points, and an empty list gives none.
            for (size_t i = 0; i + 1 < c.size(); i += 2)
                poly << QPoint(c[i], c[i + 1]);
            p.setPen(pen(op));
            p.setBrush(brush(op));
            p.drawPolygon(poly);
            break;
        }
        case res::DrawOp::Kind::Text: {
            QFont f("Sans");
            // Text ops reuse the shape fields: c[2] is the pixel size, which Qt requires to be
            // above zero, and penWidth carries the font weight, bold from 700 up.
            f.setPixelSize(std::max(c[2], 1));
            f.setWeight(op.penWidth >= 700 ? QFont::Bold : QFont::Normal);
            p.setFont(f);
            p.setPen(colour(op.pen));
            p.setRenderHint(QPainter::TextAntialiasing, true);
            // The point is the left end of the text's baseline, not its top corner.
            p.drawText(QPoint(c[0], c[1]), QString::fromStdString(op.text));
            break;
        }
        case res::DrawOp::Kind::Pixels:
            for (size_t y = 0; y < op.rows.size(); ++y) {
                const std::string& row = op.rows[y];
                for (size_t x = 0; x < row.size(); ++x) {
                    const auto it = op.palette.find(row[x]);
                    const int px = c[0] + static_cast<int>(x), py = c[1] + static_cast<int>(y);
                    // A character without a palette entry leaves the pixel as it was. Pixels past
                    // the right or bottom edge are dropped.
                    if (it != op.palette.end() && px < image.w && py < image.h)
                        img.setPixelColor(px, py, colour(it->second));
                }
            }
            break;
        }
    }
    return img;
}

QPixmap iconPixmap(int id)
{
    static std::map<int, QPixmap> cache;
    if (const auto it = cache.find(id); it != cache.end())
        return it->second;
    QPixmap pm;
    // This test comes first, so a resource icon numbered inside the IDI_ range is never looked up.
    if (id >= IDI_APPLICATION && id <= IDI_ASTERISK)
        pm = QPixmap::fromImage(systemIcon(id));
    else if (const res::Image* img = res::builtin().image(res::Image::Kind::Icon, id))
        pm = QPixmap::fromImage(renderImage(*img));
    // A null pixmap is stored too, so an unknown id is searched for only once.
    cache[id] = pm;
    return pm;
}

QPixmap bitmapPixmap(int id)
{
    // Kept apart from the icon cache because one number can name both an icon and a bitmap.
    static std::map<int, QPixmap> cache;
    if (const auto it = cache.find(id); it != cache.end())
        return it->second;
    QPixmap pm;
    if (const res::Image* img = res::builtin().image(res::Image::Kind::Bitmap, id))
        pm = QPixmap::fromImage(renderImage(*img));
    cache[id] = pm;
    return pm;
}

}  // namespace orv::win
