/*
 * Turns a LOGFONT into a Qt font and draws its text as ink in a byte mask. Create settles the
 * pixel size, builds the font and keeps its metrics; Height, Ascent and Extent read those metrics,
 * and Draw uses them to size a scratch image, paints black on white there and copies the dark
 * pixels to the caller's mask. Qt needs its application object before fonts are used, so Create
 * ensures that first.
 */
#include "fonts.h"

#include "app.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <algorithm>

namespace orv::win {

struct HostFontImpl {
    QFont font;
    QFontMetrics metrics{QFont()};
};

namespace {

QString latin1(std::string_view text) { return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())); }

QFont makeFont(const LOGFONT& lf, int pixelSize)
{
    QFont f(lf.lfFaceName.empty() ? QString("Sans") : QString::fromStdString(lf.lfFaceName));
    f.setPixelSize(std::max(1, pixelSize));
    // A weight of 0 counts as 400; other values are held within 100..900.
    f.setWeight(static_cast<QFont::Weight>(std::clamp(lf.lfWeight ? lf.lfWeight : 400, 100, 900)));
    f.setItalic(lf.lfItalic != 0);
    f.setUnderline(lf.lfUnderline != 0);
    f.setStrikeOut(lf.lfStrikeOut != 0);
    f.setStyleStrategy(static_cast<QFont::StyleStrategy>(QFont::NoAntialias | QFont::PreferMatch));
    // Without kerning, a text's width is the plain sum of its letters' advances.
    f.setKerning(false);
    return f;
}

}  // namespace

HostFont::HostFont() : impl_(std::make_unique<HostFontImpl>()) {}
HostFont::~HostFont() = default;

std::unique_ptr<HostFont> HostFont::Create(const LOGFONT& lf)
{
    EnsureHostApplication();
    if (QFontDatabase::families().isEmpty())
        return nullptr;
    std::unique_ptr<HostFont> font(new HostFont());
    if (lf.lfHeight > 0) {
        // A cell height: the largest size whose ascent + descent fits it.
        int size = lf.lfHeight;
        // A font's ascent + descent usually exceeds its pixel size, so the search starts at
        // lfHeight and steps down. It ends at size 1 even if that is still too tall.
        while (size > 1 && QFontMetrics(makeFont(lf, size)).height() > lf.lfHeight)
            --size;
        font->impl_->font = makeFont(lf, size);
    } else {
        font->impl_->font = makeFont(lf, lf.lfHeight < 0 ? -lf.lfHeight : 13);
    }
    font->impl_->metrics = QFontMetrics(font->impl_->font);
    return font;
}

std::string HostFont::FaceName() const { return QFontInfo(impl_->font).family().toStdString(); }
int HostFont::Height() const { return impl_->metrics.height(); }
int HostFont::Ascent() const { return impl_->metrics.ascent(); }
int HostFont::Extent(std::string_view text) const { return impl_->metrics.horizontalAdvance(latin1(text)); }

void HostFont::Draw(uint8_t* mask, int width, int height, int x, int y, std::string_view text) const
{
    const int w = Extent(text);
    const int h = Height();
    if (w <= 0 || h <= 0 || width <= 0 || height <= 0)
        return;
    // Only the part of the text that lands on the mask is drawn.
    const int left = std::max(0, -x), top = std::max(0, -y);
    // With x = -3, w = 10 and width = 5, text columns 3..7 remain and land on mask columns 0..4.
    const int right = std::min(w, width - x), bottom = std::min(h, height - y);
    if (left >= right || top >= bottom)
        return;
    QImage img(right - left, bottom - top, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::TextAntialiasing, false);
        p.setFont(impl_->font);
        p.setPen(Qt::black);
        // drawText places the baseline, so the ascent is added to put the cell's top at -top.
        p.drawText(-left, -top + Ascent(), latin1(text));
    }
    for (int row = 0; row < img.height(); ++row) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(row));
        uint8_t* out = mask + static_cast<size_t>(y + top + row) * width + (x + left);
        for (int col = 0; col < img.width(); ++col)
            if (qGray(line[col]) < 128)
                out[col] = 1;
    }
}

}  // namespace orv::win
