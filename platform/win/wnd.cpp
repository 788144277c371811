/*
 * Maps Win16-style windows onto Qt widgets. Qt events enter through the host widgets, which turn
 * them into messages for their owner: mouse input is posted, while size, paint and close are sent
 * at once. WindowProc searches the message maps and falls back to DefWindowProc, whose answer to
 * WM_CLOSE is DestroyWindow. Teardown cuts the links from widget to window first and lets Qt
 * delete the widgets later. Because a handler may delete its own window, a shared set of live
 * addresses lets code check a pointer before using it. An MDI frame needs Create, then
 * CreateClient, before it can take children.
 */
#include "wnd_impl.h"

#include "app.h"
#include "gdi.h"
#include "win/res/resource_script.h"
#include "user.h"

#include <QAction>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>

#include <set>

namespace orv::win {

namespace {

// Holds the address of each constructed CWnd until its destructor starts. Being a local static, it
// is built on first use and so is ready even for a window constructed during static
// initialisation.
std::set<const CWnd*>& liveWindows()
{
    static std::set<const CWnd*> live;
    return live;
}

// Base for the entries that rebuildMenuBar adds to the window menu; the first child gets 0xFF01.
// An item at or above this value is taken for a list entry and removed on the next refresh.
constexpr int kWindowListFirstId = 0xFF00;

// Qt's buttons() is the state after the event, so a press includes its own button and a release
// does not. A left press with Ctrl held gives 0x0001 | 0x0008 = 0x0009.
WPARAM mouseKeys(const QMouseEvent* e)
{
    WPARAM k = 0;
    if (e->buttons() & Qt::LeftButton)
        k |= MK_LBUTTON;
    if (e->buttons() & Qt::RightButton)
        k |= MK_RBUTTON;
    if (e->modifiers() & Qt::ShiftModifier)
        k |= MK_SHIFT;
    if (e->modifiers() & Qt::ControlModifier)
        k |= MK_CONTROL;
    return k;
}

// Posts instead of sending, so the handler does not run inside Qt's mouse event. The position is
// relative to the host widget and is packed as x low, y high; a detached widget has no owner and
// drops the event.
void postMouse(CWnd* owner, UINT message, const QMouseEvent* e)
{
    if (!owner)
        return;
    const QPoint p = e->position().toPoint();
    owner->PostMessage(message, mouseKeys(e), MAKELONG(p.x(), p.y()));
}

// Whatever is neither left nor right is reported as middle.
UINT buttonMessage(Qt::MouseButton b, UINT left, UINT right, UINT middle)
{
    return b == Qt::LeftButton ? left : b == Qt::RightButton ? right : middle;
}

}  // namespace

// ---- host widgets ----

WndWidget::WndWidget(CWnd* o, QWidget* parent) : QWidget(parent), owner(o) { setMouseTracking(true); }

void WndWidget::resizeEvent(QResizeEvent*)
{
    if (!owner)
        return;
    WPARAM type = SIZE_RESTORED;
    // The maximised state belongs to the top-level window, so it is looked up there and not on
    // this client widget.
    if (auto* f = qobject_cast<QMainWindow*>(window()); f && f->isMaximized())
        type = SIZE_MAXIMIZED;
    owner->SendMessage(WM_SIZE, type, MAKELONG(width(), height()));
}

QImage& WndWidget::ensureSurface()
{
    // Reallocates on a size change and copies the old picture to the top left, so earlier drawing
    // survives and newly exposed parts get the window colour. The 1 by 1 minimum keeps the image
    // valid for QPainter when the widget is empty.
    if (surface.size() != size()) {
        QImage grown(size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32);
        grown.fill(palette().color(QPalette::Window));
        QPainter p(&grown);
        p.drawImage(0, 0, surface);
        surface = grown;
    }
    return surface;
}

void WndWidget::paintEvent(QPaintEvent*)
{
    // The handler runs first, and whatever the surface then holds is copied to the screen. No
    // painter is open on the widget while the program's code runs.
    if (owner)
        owner->SendMessage(WM_PAINT);
    if (!surface.isNull()) {
        QPainter p(this);
        p.drawImage(0, 0, surface);
    }
}

void WndWidget::mousePressEvent(QMouseEvent* e)
{
    postMouse(owner, buttonMessage(e->button(), WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN), e);
}
void WndWidget::mouseReleaseEvent(QMouseEvent* e)
{
    postMouse(owner, buttonMessage(e->button(), WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP), e);
}
void WndWidget::mouseDoubleClickEvent(QMouseEvent* e)
{
    postMouse(owner, buttonMessage(e->button(), WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK, WM_MBUTTONDBLCLK), e);
}
void WndWidget::mouseMoveEvent(QMouseEvent* e) { postMouse(owner, WM_MOUSEMOVE, e); }

FrameWindow::FrameWindow(CMDIFrameWnd* o) : owner(o) {}

void FrameWindow::closeEvent(QCloseEvent* e)
{
    // The program decides: WM_CLOSE, whose default destroys the window.
    e->ignore();
    if (owner)
        owner->SendMessage(WM_CLOSE);
}

void FrameWindow::changeEvent(QEvent* e)
{
    QMainWindow::changeEvent(e);
    if (!owner)
        return;
    // Only minimising is reported from here, with a zero size; other size changes reach the
    // program through WndWidget::resizeEvent.
    if (e->type() == QEvent::WindowStateChange && isMinimized())
        owner->SendMessage(WM_SIZE, SIZE_MINIMIZED, 0);
}

// Deletion is left to detachAndDelete, so Qt must not destroy the sub-window on a close.
ChildFrame::ChildFrame(CMDIChildWnd* o) : owner(o) { setAttribute(Qt::WA_DeleteOnClose, false); }

void ChildFrame::closeEvent(QCloseEvent* e)
{
    // Refusing the close keeps the sub-window until the program answers WM_CLOSE; by default that
    // leads to DestroyWindow.
    e->ignore();
    if (owner)
        owner->SendMessage(WM_CLOSE);
}

// ---- WndImpl ----

CWnd* WndImpl::ownerOf(QWidget* w)
{
    // The nearest host widget wins, even if its owner is already null. A QMdiArea is not one of
    // the three types, so a search that starts there goes on to the frame's central widget and
    // yields the frame.
    for (; w; w = w->parentWidget()) {
        if (auto* ww = dynamic_cast<WndWidget*>(w))
            return ww->owner;
        if (auto* f = dynamic_cast<FrameWindow*>(w))
            return f->owner;
        if (auto* c = dynamic_cast<ChildFrame*>(w))
            return c->owner;
    }
    return nullptr;
}

void WndImpl::attach(QWidget* whole, QWidget* clientArea)
{
    widget = whole;
    client = clientArea;
}

void WndImpl::detachAndDelete()
{
    // The pointer is kept locally because the members are cleared before the widget is disposed
    // of. A second call, such as the destructor's after DestroyWindow, then finds nothing to do.
    QWidget* w = widget;
    if (auto* ww = dynamic_cast<WndWidget*>(client.data()))
        ww->owner = nullptr;
    if (frame)
        frame->owner = nullptr;
    if (sub) {
        // Clearing the owner before the removal matters: if the area signals an activation change
        // meanwhile, its handler sees no owner and sends nothing to the window being torn down.
        sub->owner = nullptr;
        if (QMdiArea* a = sub->mdiArea())
            a->removeSubWindow(sub);
    }
    widget = nullptr;
    client = nullptr;
    frame = nullptr;
    sub = nullptr;
    if (w) {
        w->hide();
        w->setParent(nullptr);
        // Deferred, because this may be running inside one of the widget's own events, for example
        // closeEvent by way of WM_CLOSE.
        w->deleteLater();
    }
}

// Recurses into popups and records each command item in actions by id, so that syncMenuState can
// find it. Separators and popup titles get no entry.
void WndImpl::fillMenu(CMDIFrameWnd& frameWnd, QMenu* menu, const CMenu& source)
{
    for (const CMenu::Item& it : source.items()) {
        if (it.flags & MF_SEPARATOR) {
            menu->addSeparator();
        } else if (it.popup) {
            fillMenu(frameWnd, menu->addMenu(QString::fromStdString(it.text)), *it.popup);
        } else {
            QAction* a = menu->addAction(QString::fromStdString(it.text));
            const int id = it.id;
            CMDIFrameWnd* f = &frameWnd;
            QObject::connect(a, &QAction::triggered, a, [f, id] {
                // The action can outlive the frame object, so the captured pointer is checked
                // before it is used.
                if (CWnd::IsLive(f))
                    f->PostMessage(WM_COMMAND, static_cast<WPARAM>(id), 0);
            });
            actions[id] = a;
        }
    }
}

void WndImpl::rebuildMenuBar(CMDIFrameWnd& frameWnd)
{
    if (!frame)
        return;
    QMenuBar* bar = frame->menuBar();
    // The old actions leave the bar and the id map together. With no menu set, the method stops
    // after this and the bar stays empty.
    bar->clear();
    actions.clear();
    CMenu* m = frameWnd.GetMenu();
    if (!m)
        return;
    CMDIFrameWnd* f = &frameWnd;
    for (const CMenu::Item& it : m->items()) {
        if (!it.popup) {
            QAction* a = bar->addAction(QString::fromStdString(it.text));
            const int id = it.id;
            QObject::connect(a, &QAction::triggered, a, [f, id] { f->PostMessage(WM_COMMAND, static_cast<WPARAM>(id), 0); });
            actions[id] = a;
            continue;
        }
        QMenu* popup = bar->addMenu(QString::fromStdString(it.text));
        fillMenu(frameWnd, popup, *it.popup);
        const CMenu* source = it.popup.get();
        QObject::connect(popup, &QMenu::aboutToShow, popup, [this, f, popup, source] {
            if (!CWnd::IsLive(f))
                return;
            // Windows sends WM_INITMENU once when the menu bar is entered.
            if (!inInitMenu) {
                inInitMenu = true;
                f->SendMessage(WM_INITMENU);
            }
            // Runs after WM_INITMENU, so enable and grey changes made by that handler show when
            // the popup opens.
            syncMenuState(*f);
            // The window menu lists the MDI children below its own items.
            if (source == f->windowMenu_) {
                // actions() returns a copy of the list, so removing entries during the loop is
                // fine. This clears the previous child list and its separator, leaving the
                // program's own items.
                for (QAction* a : popup->actions())
                    if (a->data().toInt() >= kWindowListFirstId || a->property("windowList").toBool())
                        popup->removeAction(a);
                const auto children = f->MDIChildren();
                if (!children.empty()) {
                    QAction* sep = popup->addSeparator();
                    sep->setProperty("windowList", true);
                }
                int n = 0;
                for (CMDIChildWnd* c : children) {
                    // Children come front to back and are numbered from 1, the digit serving as
                    // mnemonic: a front child titled "Map" appears as "&1 Map". Choosing an entry
                    // activates the child directly, without a WM_COMMAND.
                    QAction* a = popup->addAction(QString("&%1 %2").arg(++n).arg(QString::fromStdString(c->GetWindowText())));
                    a->setData(kWindowListFirstId + n);
                    a->setProperty("windowList", true);
                    QObject::connect(a, &QAction::triggered, a, [c] {
                        if (CWnd::IsLive(c))
                            c->MDIActivate();
                    });
                }
            }
        });
        QObject::connect(popup, &QMenu::aboutToHide, popup, [this] { inInitMenu = false; });
    }
    menuRevision = m->revision();
}

void WndImpl::syncMenuState(CMDIFrameWnd& frameWnd)
{
    CMenu* m = frameWnd.GetMenu();
    if (!m)
        return;
    for (auto& [id, action] : actions) {
        const UINT state = m->GetMenuState(static_cast<UINT>(id), MF_BYCOMMAND);
        // A state of -1 means the menu has no item with this id, and the action is then left as it
        // is.
        if (state != static_cast<UINT>(-1))
            action->setEnabled(!(state & (MF_GRAYED | MF_DISABLED)));
    }
}

QWidget* hostWidget(const CWnd* wnd) { return wnd && wnd->impl() ? wnd->impl()->widget.data() : nullptr; }

// ---- CWnd ----

CWnd::CWnd() : impl_(std::make_unique<WndImpl>())
{
    impl_->owner = this;
    liveWindows().insert(this);
}

CWnd::~CWnd()
{
    // Leaves the live set first, so IsLive is already false while the widgets are taken down. No
    // WM_DESTROY is sent from here.
    liveWindows().erase(this);
    impl_->detachAndDelete();
}

bool CWnd::IsLive(const CWnd* wnd) { return wnd && liveWindows().count(wnd) != 0; }

const MessageMap* CWnd::GetMessageMap() const { return nullptr; }

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Handlers can send further messages to the same window, so the outer message is saved and put
    // back. Default() depends on this to pass on the right one after a nested send.
    const MSG saved = current_;
    current_ = MSG{this, message, wParam, lParam};
    LRESULT r = 0;
    bool handled = false;
    // Goes from the most derived map to its bases and stops at the first entry for the message, so
    // a derived handler hides a base one unless it calls Default().
    for (const MessageMap* map = GetMessageMap(); map && !handled; map = map->base) {
        for (const MessageMapEntry& e : map->entries) {
            if (e.message == message) {
                r = e.handler(*this, wParam, lParam);
                handled = true;
                break;
            }
        }
    }
    if (!handled)
        r = DefWindowProc(message, wParam, lParam);
    // The handler may have deleted this object, in which case writing the member would touch freed
    // memory. The result is a local and can still be returned.
    if (IsLive(this))
        current_ = saved;
    return r;
}

LRESULT CWnd::Default() { return DefWindowProc(current_.message, current_.wParam, current_.lParam); }

LRESULT CWnd::DefWindowProc(UINT message, WPARAM, LPARAM)
{
    switch (message) {
    case WM_CLOSE: DestroyWindow(); return 0;
    case WM_QUERYENDSESSION: return 1;
    default: return 0;
    }
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) { return WindowProc(message, wParam, lParam); }

// The qualified name is needed: a plain PostMessage would find this member and not the free
// function that queues the message.
void CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) { win::PostMessage(this, message, wParam, lParam); }

bool CWnd::CreateChild(CWnd* parent, const RECT& rect)
{
    EnsureHostApplication();
    QWidget* host = parent && parent->impl_->client ? parent->impl_->client.data() : nullptr;
    auto* w = new WndWidget(this, host);
    w->setGeometry(rect.left, rect.top, rect.width(), rect.height());
    // Attached before WM_CREATE so that the handler can already use the window and create children
    // in it. Without a usable parent the widget has no Qt parent and becomes a top-level window.
    impl_->attach(w, w);
    parent_ = parent;
    SendMessage(WM_CREATE);
    w->show();
    return true;
}

bool CWnd::IsWindow() const { return impl_->widget != nullptr; }

void CWnd::destroyed()
{
    impl_->detachAndDelete();
    // An override may delete the object, as CMDIFrameWnd does, so nothing may touch members after
    // this call.
    PostNcDestroy();
}

bool CWnd::DestroyWindow()
{
    if (!IsWindow())
        return false;
    // Read before any message goes out, because the object may be gone by the time the answer is
    // needed.
    const bool mainWindow = AfxGetMainWnd() == this;
    SendMessage(WM_DESTROY);
    if (!IsLive(this))
        return true;
    destroyed();
    // From here on only locals and globals are used. Destroying the main window clears the
    // application's pointer to it and posts the quit message.
    if (mainWindow) {
        if (AfxGetApp())
            AfxGetApp()->m_pMainWnd = nullptr;
        PostQuitMessage(0);
    }
    return true;
}

void CWnd::ShowWindow(int command)
{
    QWidget* w = impl_->widget;
    if (!w)
        return;
    switch (command) {
    case SW_HIDE: w->hide(); break;
    case SW_SHOWMINIMIZED: w->showMinimized(); break;
    case SW_SHOWMAXIMIZED: w->showMaximized(); break;
    default:
        // A minimised window is restored first; otherwise show() keeps its present state,
        // including maximised.
        if (w->isMinimized())
            w->showNormal();
        else
            w->show();
        break;
    }
}

bool CWnd::IsIconic() const { return impl_->widget && impl_->widget->isMinimized(); }
bool CWnd::IsZoomed() const { return impl_->widget && impl_->widget->isMaximized(); }
bool CWnd::IsWindowVisible() const { return impl_->widget && impl_->widget->isVisible(); }

RECT CWnd::GetWindowRect() const
{
    QWidget* w = impl_->widget;
    if (!w)
        return {};
    QRect g = w->frameGeometry();
    // For a child, Qt gives the frame relative to the parent, so it is mapped to screen
    // coordinates. The far edges are computed as left + width, since QRect::right() is one less:
    // left 10 and width 100 give 110, not 109.
    if (w->parentWidget())
        g.moveTopLeft(w->parentWidget()->mapToGlobal(g.topLeft()));
    return RECT{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
}

RECT CWnd::GetClientRect() const
{
    QWidget* c = impl_->client;
    return c ? RECT{0, 0, c->width(), c->height()} : RECT{};
}

void CWnd::MoveWindow(int x, int y, int width, int height, bool)
{
    if (QWidget* w = impl_->widget)
        w->setGeometry(x, y, std::max(width, 0), std::max(height, 0));
}

void CWnd::SetWindowPos(int x, int y, int width, int height, UINT flags)
{
    QWidget* w = impl_->widget;
    if (!w)
        return;
    // Only the move and size flags are looked at; stacking order, activation and redraw are not
    // handled here.
    if (!(flags & SWP_NOMOVE))
        w->move(x, y);
    if (!(flags & SWP_NOSIZE))
        w->resize(std::max(width, 0), std::max(height, 0));
}

void CWnd::SetWindowText(const std::string& text)
{
    if (QWidget* w = impl_->widget)
        w->setWindowTitle(QString::fromStdString(text));
}

std::string CWnd::GetWindowText() const
{
    QWidget* w = impl_->widget;
    return w ? w->windowTitle().toStdString() : std::string();
}

void CWnd::Invalidate()
{
    // Schedules a repaint, so WM_PAINT arrives later from paintEvent, and several calls may end in
    // one paint.
    if (QWidget* c = impl_->client)
        c->update();
}

void CWnd::SetFocus()
{
    if (QWidget* c = impl_->client)
        c->setFocus();
}

// ---- CMDIFrameWnd ----

CMDIFrameWnd::CMDIFrameWnd() = default;

CMDIFrameWnd::~CMDIFrameWnd()
{
    // Children that outlive the frame must not reach it through the client.
    if (QMdiArea* area = impl()->area)
        QObject::disconnect(area, nullptr, nullptr, nullptr);
}

bool CMDIFrameWnd::Create(const std::string& title, int menuId)
{
    EnsureHostApplication();
    auto* f = new FrameWindow(this);
    auto* central = new WndWidget(this, f);
    f->setCentralWidget(central);
    f->setWindowTitle(QString::fromStdString(title));
    // Multiplying before dividing keeps the integer result right: a width of 1024 gives 768,
    // whereas 3 / 4 alone would be 0.
    f->resize(Screen().width * 3 / 4, Screen().height * 3 / 4);
    impl()->attach(f, central);
    impl()->frame = f;
    if (menuId) {
        ownMenu_ = std::make_unique<CMenu>();
        if (!ownMenu_->LoadMenu(menuId))
            return false;
        menu_ = ownMenu_.get();
    }
    SendMessage(WM_CREATE);
    // The WM_CREATE handler may have destroyed the window or deleted the object, so liveness is
    // tested before the member call. The menu bar is drawn afterwards and includes a menu set by
    // that handler.
    if (!IsLive(this) || !IsWindow())
        return false;
    DrawMenuBar();
    return true;
}

bool CMDIFrameWnd::CreateClient(CMenu* windowMenu)
{
    if (!impl()->client)
        return false;
    client_ = std::make_unique<CWnd>();
    auto* area = new QMdiArea(impl()->client);
    area->setGeometry(0, 0, impl()->client->width(), impl()->client->height());
    client_->impl()->attach(area, area->viewport());
    impl()->area = area;
    windowMenu_ = windowMenu;
    QObject::connect(area, &QMdiArea::subWindowActivated, area, [this](QMdiSubWindow* s) {
        CMDIChildWnd* now = nullptr;
        if (auto* cf = dynamic_cast<ChildFrame*>(s))
            now = cf->owner;
        CMDIChildWnd* before = impl()->lastActive;
        if (now == before)
            return;
        // Updated before the sends, so a nested activation compares against the new state. Going
        // from child A to B sends A a wParam of 0 and then B a wParam of 1; A is checked first
        // because it may already be deleted.
        impl()->lastActive = now;
        if (CWnd::IsLive(before) && before->IsWindow())
            before->SendMessage(WM_MDIACTIVATE, 0, 0);
        if (now)
            now->SendMessage(WM_MDIACTIVATE, 1, 0);
    });
    area->show();
    return true;
}

void CMDIFrameWnd::SetMenu(CMenu* menu)
{
    // The menu is not owned and must outlive its use here. Passing null empties the bar.
    menu_ = menu;
    DrawMenuBar();
}

void CMDIFrameWnd::SetWindowMenu(CMenu* windowMenu) { windowMenu_ = windowMenu; }

void CMDIFrameWnd::DrawMenuBar()
{
    impl()->rebuildMenuBar(*this);
    impl()->syncMenuState(*this);
}

bool CMDIFrameWnd::LoadAccelTable(int id)
{
    // An unknown id leaves the previously loaded table in force.
    if (!res::builtin().accelerators(id))
        return false;
    accelId_ = id;
    return true;
}

int CMDIFrameWnd::TranslateAccelerator(int virtualKey, int modifiers) const
{
    const res::AcceleratorTable* t = accelId_ ? res::builtin().accelerators(accelId_) : nullptr;
    if (!t)
        return 0;
    // The first entry that matches both key and modifiers exactly supplies the command; 0 means no
    // match.
    for (const res::Accelerator& a : t->entries)
        if (a.virtualKey == virtualKey && a.modifiers == modifiers)
            return a.command;
    return 0;
}

CMDIChildWnd* CMDIFrameWnd::MDIGetActive() const
{
    QMdiArea* area = impl()->area;
    if (!area)
        return nullptr;
    auto* cf = dynamic_cast<ChildFrame*>(area->activeSubWindow());
    return cf ? cf->owner : nullptr;
}

std::vector<CMDIChildWnd*> CMDIFrameWnd::MDIChildren() const
{
    std::vector<CMDIChildWnd*> out;
    QMdiArea* area = impl()->area;
    if (!area)
        return out;
    const auto list = area->subWindowList(QMdiArea::StackingOrder);  // bottom first
    // Reversed to give front to back: a stacking order of A, B, C returns C, B, A. Sub-windows
    // already detached from their owner are skipped.
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (auto* cf = dynamic_cast<ChildFrame*>(*it); cf && cf->owner)
            out.push_back(cf->owner);
    return out;
}

void CMDIFrameWnd::MDICascade()
{
    if (QMdiArea* area = impl()->area)
        area->cascadeSubWindows();
}

LRESULT CMDIFrameWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SIZE:
        // Without a handler of its own the MDI client fills the client area.
        if (QMdiArea* area = impl()->area; area && wParam != SIZE_MINIMIZED)
            area->setGeometry(0, 0, LOWORD(static_cast<uint32_t>(lParam)), HIWORD(static_cast<uint32_t>(lParam)));
        return 0;
    default: return CWnd::DefWindowProc(message, wParam, lParam);
    }
}

void CMDIFrameWnd::PostNcDestroy()
{
    // As in the framework, a frame window object dies with its window.
    delete this;
}

// ---- CMDIChildWnd ----

bool CMDIChildWnd::Create(CMDIFrameWnd* frame, const std::string& title, const RECT& rect)
{
    // The frame must have had CreateClient called, since the area comes from there.
    if (!frame || !frame->impl()->area)
        return false;
    frame_ = frame;
    setParent(frame->MDIClient());
    auto* sub = new ChildFrame(this);
    auto* inner = new WndWidget(this, sub);
    sub->setWidget(inner);
    sub->setWindowTitle(QString::fromStdString(title));
    impl()->attach(sub, inner);
    impl()->sub = sub;
    frame->impl()->area->addSubWindow(sub);
    // An empty rectangle leaves the placement to QMdiArea.
    if (rect.width() > 0 && rect.height() > 0)
        sub->setGeometry(rect.left, rect.top, rect.width(), rect.height());
    SendMessage(WM_CREATE);
    return IsLive(this) && IsWindow();
}

void CMDIChildWnd::MDIActivate()
{
    // Goes through the area, whose activation signal then sends WM_MDIACTIVATE to the children
    // concerned.
    if (QMdiArea* area = frame_ ? frame_->impl()->area.data() : nullptr; area && impl()->sub)
        area->setActiveSubWindow(impl()->sub);
}

CMDIChildWnd* CMDIChildWnd::GetNextWindow() const
{
    if (!frame_)
        return nullptr;
    const auto children = frame_->MDIChildren();
    // Returns the window just behind this one, or null for the rearmost. Writing the test as i + 1
    // avoids unsigned wrap-around when the list is empty.
    for (size_t i = 0; i + 1 < children.size(); ++i)
        if (children[i] == this)
            return children[i + 1];
    return nullptr;
}

RECT CMDIChildWnd::GetRectInClient() const
{
    QWidget* w = impl()->widget;
    if (!w)
        return {};
    // Relative to the sub-window's parent, unlike GetWindowRect, which maps to the screen.
    const QRect g = w->geometry();
    return RECT{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
}

LRESULT CMDIChildWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Forgets this child so the next activation sends it no deactivation. A class that handles
    // WM_DESTROY itself must call Default() to get here.
    if (message == WM_DESTROY && frame_ && frame_->impl()->lastActive == this)
        frame_->impl()->lastActive = nullptr;
    return CWnd::DefWindowProc(message, wParam, lParam);
}

}  // namespace orv::win
