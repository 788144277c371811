// The Qt side of ORVDOS: shows the emulated screen at an integer scale
// with a 4:3 aspect (EGA's 350 lines stretched), turns host keys into BIOS
// key words and the host mouse into the mouse driver, and saves a
// screenshot on F12.
#pragma once

#include "dos/pc.h"

#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>

namespace orv::orvdos {

// The screen as the monitor shows it, at 4:3 (text modes 720 x 400 or
// 640 x 350 stretched as the monitor does). `blinkOn` is the phase of
// blinking characters and the text cursor.
QImage screenImage(const dos::video::Vga& vga, bool blinkOn = true);
bool saveScreenshot(const dos::video::Vga& vga, const QString& path);
// The BIOS key word for a host key event; 0 when the key has none.
uint16_t biosKeyFor(int qtKey, Qt::KeyboardModifiers mods, const QString& text);

class Presenter : public QWidget {
public:
    // `step` runs one slice of the program; false ends the run.
    Presenter(dos::Pc& pc, std::function<bool()> step);

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void timerEvent(QTimerEvent*) override;

private:
    QPoint toScreen(const QPointF& p) const;
    void updateShift(Qt::KeyboardModifiers mods);

    dos::Pc& pc_;
    std::function<bool()> step_;
    QImage frame_;
    int scale_ = 1;
    int shots_ = 0;
};

}  // namespace orv::orvdos
