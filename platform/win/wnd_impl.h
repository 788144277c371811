// Host side of the windows (private to this layer; includes Qt).
#pragma once

#include "wnd.h"

#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QImage>
#include <QWidget>

#include <map>

class QAction;
class QMenu;

namespace orv::win {

// A widget that hands its events to its CWnd as messages.
class WndWidget : public QWidget {
public:
    WndWidget(CWnd* owner, QWidget* parent);
    CWnd* owner = nullptr;
    // What device contexts drew into the client area; shown on painting.
    QImage surface;
    QImage& ensureSurface();

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
};

class FrameWindow : public QMainWindow {
public:
    explicit FrameWindow(CMDIFrameWnd* owner);
    CMDIFrameWnd* owner;

protected:
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
};

class ChildFrame : public QMdiSubWindow {
public:
    explicit ChildFrame(CMDIChildWnd* owner);
    CMDIChildWnd* owner;

protected:
    void closeEvent(QCloseEvent* e) override;
};

struct WndImpl {
    CWnd* owner = nullptr;
    QPointer<QWidget> widget;  // the whole window
    QPointer<QWidget> client;  // its client area
    QPointer<QMdiArea> area;   // frame: the MDI client
    QPointer<FrameWindow> frame;
    QPointer<ChildFrame> sub;
    CMDIChildWnd* lastActive = nullptr;  // frame: for WM_MDIACTIVATE pairs
    std::map<int, QAction*> actions;     // frame: command id -> action
    unsigned menuRevision = ~0u;
    bool inInitMenu = false;

    static CWnd* ownerOf(QWidget* w);
    void attach(QWidget* whole, QWidget* clientArea);
    void detachAndDelete();
    void rebuildMenuBar(CMDIFrameWnd& frameWnd);
    void syncMenuState(CMDIFrameWnd& frameWnd);
    void fillMenu(CMDIFrameWnd& frameWnd, QMenu* menu, const CMenu& source);
};

// Host widget of a window, for other parts of this layer.
QWidget* hostWidget(const CWnd* wnd);
// Virtual-key code of a host key, 0 when there is none.
int virtualKeyOfQtKey(int qtKey);
int qtKeyOfVirtualKey(int vk);

}  // namespace orv::win
