/*
 * Joins the emulated machine to a Qt window. A timer drives it: each tick runs slices of the
 * program through step_ and then takes a fresh frame_, which paintEvent merely copies to the
 * window. Key and mouse events go straight into the emulated devices, where a later slice reads
 * them. frame_ and scale_ also decide how window positions map back to the emulated screen.
 */
#include "presenter.h"

#include "clock/clock.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

namespace orv::orvdos {

QImage screenImage(const dos::video::Vga& vga, bool blinkOn)
{
    int w = 0, h = 0;
    const std::vector<uint32_t> px = vga.snapshot(w, h, blinkOn);
    QImage native(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        std::memcpy(native.scanLine(y), px.data() + static_cast<size_t>(y) * w, static_cast<size_t>(w) * 4);
    // The height follows from the width: 640 gives 480 and 720 gives 540, so a 640 x 480 screen is
    // returned as it is. The scaling repeats whole rows and adds no blended colours.
    const int shownH = w * 3 / 4;
    if (shownH == h)
        return native;
    return native.scaled(w, shownH, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

bool saveScreenshot(const dos::video::Vga& vga, const QString& path)
{
    return screenImage(vga).save(path, "PNG");
}

uint16_t biosKeyFor(int qtKey, Qt::KeyboardModifiers mods, const QString& text)
{
    // The named keys come first, since Enter and Tab also carry a control character as text that
    // would otherwise be looked up below.
    switch (qtKey) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return dos::key::Enter;
    case Qt::Key_Escape:
        return dos::key::Esc;
    case Qt::Key_Backspace:
        return dos::key::Backspace;
    case Qt::Key_Tab:
        return dos::key::Tab;
    case Qt::Key_Up:
        return dos::key::Up;
    case Qt::Key_Down:
        return dos::key::Down;
    case Qt::Key_Left:
        return dos::key::Left;
    case Qt::Key_Right:
        return dos::key::Right;
    case Qt::Key_PageUp:
        return dos::key::PgUp;
    case Qt::Key_PageDown:
        return dos::key::PgDn;
    case Qt::Key_Home:
        return dos::key::Home;
    case Qt::Key_End:
        return dos::key::End;
    case Qt::Key_Insert:
        return dos::key::Insert;
    case Qt::Key_Delete:
        return dos::key::Delete;
    default:
        break;
    }
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F10)
        return static_cast<uint16_t>(dos::key::F1 + ((qtKey - Qt::Key_F1) << 8));
    if (qtKey == Qt::Key_F11)
        return dos::key::F11;
    if (text.size() == 1 && text[0].unicode() < 0x80) {
        const char c = static_cast<char>(text[0].unicode());
        // Qt reports Ctrl+C as character 3: 3 + 96 is 'c', whose key word 2E63h keeps its high
        // byte and takes 3 as the low one, giving 2E03h.
        if (mods & Qt::ControlModifier) {
            // Ctrl+letter: the control character with the letter's scan code.
            if (const uint16_t k = dos::biosKeyForChar(static_cast<char>(std::tolower(c + ((c < 32) ? 96 : 0)))))
                return static_cast<uint16_t>((k & 0xFF00) | (c & 0x1F));
        }
        return dos::biosKeyForChar(c);
    }
    return 0;
}

Presenter::Presenter(dos::Pc& pc, std::function<bool()> step) : pc_(pc), step_(std::move(step))
{
    setWindowTitle("ORV-PC");
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::BlankCursor);  // the program draws its own pointer
    frame_ = screenImage(pc_.video());
    // The largest whole scale that fits with some room to spare, at least 1: 640 x 480 on 1920 x
    // 1080 gives min(1920 / 660, 1080 / 520) = 2.
    if (const QScreen* s = QGuiApplication::primaryScreen())
        scale_ = std::max(1, std::min(s->availableSize().width() / (frame_.width() + 20),
                                      s->availableSize().height() / (frame_.height() + 40)));
    resize(frame_.width() * scale_, frame_.height() * scale_);
    startTimer(15);
}

void Presenter::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const QSize shown(frame_.width() * scale_, frame_.height() * scale_);
    painter.drawImage(QRect(QPoint(0, 0), shown), frame_);
}

void Presenter::timerEvent(QTimerEvent*)
{
    for (int i = 0; i < 200; ++i)
        if (!step_()) {
            close();
            return;
        }
    // Text blinks at about two cycles a second.
    frame_ = screenImage(pc_.video(), pc_.clock().tickCountMs() / 267 % 2 == 0);
    // A mode switch can change the frame's size, for example from 640 x 480 to 720 x 540; the
    // window follows while scale_ stays.
    const QSize want(frame_.width() * scale_, frame_.height() * scale_);
    if (size() != want)
        resize(want);
    update();
}

// Qt's modifiers do not tell left from right, so Shift counts as the left one. The whole state is
// replaced, which clears keys no longer held.
void Presenter::updateShift(Qt::KeyboardModifiers mods)
{
    uint8_t flags = 0;
    if (mods & Qt::ShiftModifier)
        flags |= dos::shift::LeftShift;
    if (mods & Qt::ControlModifier)
        flags |= dos::shift::Ctrl;
    if (mods & Qt::AltModifier)
        flags |= dos::shift::Alt;
    pc_.keyboard().setShiftState(flags);
}

void Presenter::keyPressEvent(QKeyEvent* e)
{
    updateShift(e->modifiers());
    if (e->key() == Qt::Key_F12) {
        saveScreenshot(pc_.video(), QString("orvdos-%1.png").arg(++shots_));
        return;
    }
    if (const uint16_t k = biosKeyFor(e->key(), e->modifiers(), e->text()))
        pc_.keyboard().push(k);
}

void Presenter::keyReleaseEvent(QKeyEvent* e)
{
    updateShift(e->modifiers());
}

QPoint Presenter::toScreen(const QPointF& p) const
{
    int w = 0, h = 0;
    const auto& mode = pc_.video().mode();
    // In text modes the mouse driver counts 8 units a character cell: 640 x 200.
    w = mode.text ? 640 : mode.width;
    h = mode.text ? 200 : mode.height;
    // With scale 2 on EGA the window is 1280 x 960, so its point (640, 480) becomes 640 * 640 /
    // 1280 = 320 and 480 * 350 / 960 = 175.
    const double sx = static_cast<double>(w) / (frame_.width() * scale_);
    const double sy = static_cast<double>(h) / (frame_.height() * scale_);
    return QPoint(static_cast<int>(p.x() * sx), static_cast<int>(p.y() * sy));
}

void Presenter::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint at = toScreen(e->position());
    pc_.mouse().hostMoveTo(at.x(), at.y());
}

void Presenter::mousePressEvent(QMouseEvent* e)
{
    // Moves the pointer first so the button change counts at the place of the click.
    mouseMoveEvent(e);
    pc_.mouse().hostButtons(static_cast<uint16_t>(((e->buttons() & Qt::LeftButton) ? 1 : 0) |
                                                  ((e->buttons() & Qt::RightButton) ? 2 : 0)));
}

void Presenter::mouseReleaseEvent(QMouseEvent* e)
{
    // buttons() holds what is still down after the event, so the press code also clears the
    // released button.
    mousePressEvent(e);
}

}  // namespace orv::orvdos
