/*
 * Lets a script press keys, click, take screenshots, cancel dialogs and set the application icon.
 * Input goes to the top modal dialog when Automation reports one and to the main window otherwise.
 * A dialog's widgets get Qt events directly, while keys for the main window travel through the
 * message queue with the key-state table set around the pump.
 */
#include "app.h"
#include "automation.h"
#include "dialog.h"
#include "images.h"
#include "user.h"
#include "wnd_impl.h"

#include <QApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>

namespace orv::win {

namespace {

QWidget* topWindow()
{
    if (CModalDialog* d = Automation::instance().topDialog())
        if (QWidget* w = hostWidget(d))
            return w;
    QWidget* main = hostWidget(AfxGetMainWnd());
    return main ? main->window() : nullptr;
}

}  // namespace

void ScriptKey(int virtualKey, int modifiers)
{
    if (CModalDialog* d = Automation::instance().topDialog()) {
        QWidget* w = hostWidget(d);
        // The child with the focus takes the key, as in real typing; a dialog without one takes it
        // itself.
        QWidget* target = w && w->focusWidget() ? w->focusWidget() : w;
        const int key = qtKeyOfVirtualKey(virtualKey);
        if (!target || !key)
            return;
        Qt::KeyboardModifiers mods;
        if (modifiers & res::kAccelCtrl)
            mods |= Qt::ControlModifier;
        if (modifiers & res::kAccelShift)
            mods |= Qt::ShiftModifier;
        QKeyEvent press(QEvent::KeyPress, key, mods);
        QKeyEvent release(QEvent::KeyRelease, key, mods);
        QApplication::sendEvent(target, &press);
        QApplication::sendEvent(target, &release);
        return;
    }
    CWnd* main = AfxGetMainWnd();
    if (!main)
        return;
    // The posted message carries only the key code, so Ctrl and Shift must stay set in the
    // key-state table until the pump has dispatched it.
    SetKeyDown(VK_CONTROL, (modifiers & res::kAccelCtrl) != 0);
    SetKeyDown(VK_SHIFT, (modifiers & res::kAccelShift) != 0);
    SetKeyDown(virtualKey, true);
    main->PostMessage(WM_KEYDOWN, static_cast<WPARAM>(virtualKey), 0);
    PumpWaitingMessages();
    SetKeyDown(virtualKey, false);
    SetKeyDown(VK_CONTROL, false);
    SetKeyDown(VK_SHIFT, false);
}

bool ScriptClick(int x, int y)
{
    QWidget* top = topWindow();
    if (!top)
        return false;
    QWidget* target = top->childAt(x, y);
    if (!target)
        target = top;
    // The script's x and y count from the top window's corner, but a widget expects positions in
    // its own coordinates.
    const QPointF local = target->mapFrom(top, QPoint(x, y));
    const QPointF global = top->mapToGlobal(QPoint(x, y));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // A release event lists the buttons still held afterwards, hence NoButton here.
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
    return true;
}

bool ScriptScreenshot(const std::string& path)
{
    QWidget* top = topWindow();
    return top && top->grab().save(QString::fromStdString(path), "PNG");
}

void EndAllDialogs()
{
    Automation& a = Automation::instance();
    // A top dialog that has already ended stops the loop, so its result is not overwritten with
    // IDCANCEL.
    for (int guard = 0; guard < 64; ++guard) {
        CModalDialog* d = a.topDialog();
        if (!d || d->IsEnded())
            return;
        d->EndDialog(IDCANCEL);
    }
}

void SetApplicationIcon(int iconId)
{
    // Qt can build a pixmap only once the application object exists.
    EnsureHostApplication();
    const QPixmap pm = iconPixmap(iconId);
    if (!pm.isNull())
        QApplication::setWindowIcon(QIcon(pm));
}

}  // namespace orv::win
