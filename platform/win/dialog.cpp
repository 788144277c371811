/*
 * Turns dialog templates into Qt dialogs and gives program code Windows-style calls on their
 * controls by id. DoModal builds the widgets, runs OnInitDialog, lets the automation act, and
 * enters the Qt loop if nothing has ended the dialog yet. Clicks and scripted actions meet in
 * OnCommand, OnHScroll and OnVScroll. The widgets live from build until the dialog is detached;
 * outside that time the item calls do nothing or return empty values.
 */
#include "dialog.h"

#include "app.h"
#include "automation.h"
#include "images.h"
#include "win/res/resource_script.h"
#include "wnd_impl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>

#include <algorithm>
#include <map>
#include <stdexcept>

namespace orv::win {

// DoModal calls these two as a pair around the time the dialog is on the screen.
void enterModal();
void leaveModal();

// The host dialog: Escape and the close box are IDCANCEL, as in Windows.
class DialogWidget : public QDialog {
public:
    DialogWidget(CModalDialog* owner, QWidget* parent) : QDialog(parent), owner_(owner) {}
    void reject() override
    {
        // The base reject is not called, so the dialog's OnCommand and OnCancel can refuse to
        // close. Once the owner has let go, the request is ignored.
        if (owner_)
            owner_->PressButton(IDCANCEL);
    }
    // Null once the dialog object is finished with the widget; users must test it first.
    CModalDialog* owner_;
};

// Tells the dialog when an owner-drawn control gains or loses the focus,
// while the host dialog still has its owner.
class FocusWatcher : public QObject {
public:
    // The parent is the watched control, so the filter is deleted together with it.
    FocusWatcher(DialogWidget* dialog, int id, QObject* parent) : QObject(parent), dialog_(dialog), id_(id) {}
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    DialogWidget* dialog_;
    int id_;
};

struct DialogImpl {
    DialogWidget* dialog = nullptr;
    // Not owned: the widgets are children of the host dialog. The map must be emptied when that
    // dialog goes, or the pointers dangle.
    std::map<int, QWidget*> controls;
    std::map<int, std::vector<int>> radioGroups;  // radio id -> ids of its group
    // An entry exists after a paint that OnDrawItem accepted; focus and enable changes redraw just
    // the controls found here.
    std::map<int, std::unique_ptr<CBitmap>> drawn;  // owner-drawn control -> last picture
    // In characters; zero or less means no limit. SetDlgItemText reads it for multi-line edits,
    // while single-line ones enforce their own maximum.
    std::map<int, int> editLimits;
    // Id of the control with the focus as far as the program knows, 0 for none.
    int focus = 0;
    bool settingText = false;  // multi-line edits: programmatic changes send nothing

    QWidget* control(int id) const
    {
        const auto it = controls.find(id);
        return it == controls.end() ? nullptr : it->second;
    }
    // Gives null both for an unknown id and for a control of another kind, so callers can probe
    // one type after another.
    template <class T>
    T* as(int id) const
    {
        return dynamic_cast<T*>(control(id));
    }
};

bool FocusWatcher::eventFilter(QObject* watched, QEvent* e)
{
    CModalDialog* owner = dialog_->owner_;
    if (owner && e->type() == QEvent::FocusIn)
        owner->SetFocusTo(id_);
    else if (owner && e->type() == QEvent::FocusOut && owner->FocusId() == id_)
        owner->SetFocusTo(0);
    return QObject::eventFilter(watched, e);
}

namespace {

// Multi-line edits hold "\n"; the dialog's text has CR LF between lines.
QString fromDialogLines(const std::string& text)
{
    QString t = QString::fromStdString(text);
    // Pairs go first; otherwise "a\r\nb" would turn into two line breaks.
    t.replace("\r\n", "\n");
    t.replace('\r', '\n');
    return t;
}

std::string toDialogLines(const QString& text)
{
    QString t = text;
    t.replace("\n", "\r\n");
    return t.toStdString();
}

QImage bitmapImage(const CBitmap& bitmap)
{
    const BITMAP b = bitmap.GetBitmap();
    QImage img(b.bmWidth, b.bmHeight, QImage::Format_RGB32);
    for (int y = 0; y < b.bmHeight; ++y)
        for (int x = 0; x < b.bmWidth; ++x) {
            // COLORREF has red in the low byte and Qt has it in the third, so the parts are taken
            // out and packed again.
            const COLORREF c = bitmap.PixelColour(x, y);
            img.setPixel(x, y, qRgb(GetRValue(c), GetGValue(c), GetBValue(c)));
        }
    return img;
}

}  // namespace

// Borrows the template from the built-in resources and throws when there is none with this id, so
// the other methods can use template_ without a test.
CModalDialog::CModalDialog(int templateId, CWnd* parent) : template_(res::builtin().dialog(templateId))
{
    if (!template_)
        throw std::runtime_error("no dialog template " + std::to_string(templateId));
    SetOwner(parent);
}

// Copies the template, so the caller's may go away while the dialog lives.
CModalDialog::CModalDialog(const res::DialogTemplate& tmpl, CWnd* parent)
    : ownTemplate_(std::make_unique<res::DialogTemplate>(tmpl))
{
    template_ = ownTemplate_.get();
    SetOwner(parent);
}

CModalDialog::~CModalDialog()
{
    // Reached with a live widget when a modeless dialog was not destroyed first; late Escape or
    // focus events then find no owner.
    if (dlg_ && dlg_->dialog)
        dlg_->dialog->owner_ = nullptr;
}

int CModalDialog::TemplateId() const { return template_->id; }
const res::DialogTemplate& CModalDialog::Template() const { return *template_; }

// Creates the host dialog and one widget for each template control, then works out the radio
// groups. It starts with a fresh DialogImpl, so limits, focus and pictures of an earlier showing
// are gone.
void CModalDialog::build()
{
    EnsureHostApplication();
    dlg_ = std::make_unique<DialogImpl>();
    QWidget* parentWidget = nullptr;
    if (QWidget* w = hostWidget(GetOwner()))
        parentWidget = w->window();
    auto* d = new DialogWidget(this, parentWidget);
    dlg_->dialog = d;
    // Closing must not delete the widget, because dlg_ still points to it; detachAndDelete does
    // that later.
    d->setAttribute(Qt::WA_DeleteOnClose, false);
    d->setWindowTitle(QString::fromStdString(template_->caption.value_or("")));
    d->setFixedSize(template_->w, template_->h);
    d->setModal(true);
    for (const res::Control& c : template_->controls) {
        QWidget* w = nullptr;
        const QString text = QString::fromStdString(c.text);
        const int id = c.id;
        switch (c.kind) {
        case res::Control::Kind::Text:
        case res::Control::Kind::CentredText: {
            auto* l = new QLabel(text, d);
            l->setWordWrap(true);
            l->setTextFormat(Qt::PlainText);
            l->setAlignment((c.kind == res::Control::Kind::CentredText ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
            w = l;
            break;
        }
        case res::Control::Kind::Icon: w = new QLabel(d); break;
        case res::Control::Kind::Button:
        case res::Control::Kind::DefaultButton:
        case res::Control::Kind::OwnerButton: {
            auto* b = new QPushButton(text, d);
            // Qt would otherwise let any focused push button take Enter; this leaves it to the
            // template's default button.
            b->setAutoDefault(false);
            b->setDefault(c.kind == res::Control::Kind::DefaultButton);
            if (c.kind == res::Control::Kind::OwnerButton) {
                b->setFlat(true);
                b->setIconSize(QSize(c.w, c.h));
            }
            // Goes through PressButton, as scripts do, so OK and Cancel end the dialog even if
            // OnCommand doesn't handle them.
            QObject::connect(b, &QPushButton::clicked, b, [this, id] { PressButton(id); });
            w = b;
            break;
        }
        case res::Control::Kind::CheckBox: {
            auto* b = new QCheckBox(text, d);
            // Qt has already toggled the box, so this calls OnCommand directly; PressButton would
            // toggle it back.
            QObject::connect(b, &QCheckBox::clicked, b, [this, id] { OnCommand(id, BN_CLICKED); });
            w = b;
            break;
        }
        case res::Control::Kind::DropList: {
            auto* cb = new QComboBox(d);
            // This signal comes from user choices and not from setCurrentIndex, so filling or
            // selecting in code sends no command.
            QObject::connect(cb, &QComboBox::activated, cb, [this, id](int) { OnCommand(id, CBN_SELCHANGE); });
            w = cb;
            break;
        }
        case res::Control::Kind::ListBox: {
            auto* lb = new QListWidget(d);
            QObject::connect(lb, &QListWidget::itemClicked, lb, [this, id] { OnCommand(id, LBN_SELCHANGE); });
            QObject::connect(lb, &QListWidget::itemDoubleClicked, lb, [this, id] { OnCommand(id, LBN_DBLCLK); });
            w = lb;
            break;
        }
        case res::Control::Kind::Edit: {
            auto* e = new QLineEdit(text, d);
            // Unlike textChanged, textEdited is silent for setText.
            QObject::connect(e, &QLineEdit::textEdited, e, [this, id] { OnCommand(id, EN_CHANGE); });
            w = e;
            break;
        }
        case res::Control::Kind::Group: w = new QGroupBox(text, d); break;
        case res::Control::Kind::Radio: {
            auto* b = new QRadioButton(text, d);
            b->setAutoExclusive(false);  // the groups are the template's
            QObject::connect(b, &QRadioButton::clicked, b, [this, id] {
                // The group is settled before the command goes out, so a handler reads the new
                // state.
                clickRadio(id);
                OnCommand(id, BN_CLICKED);
            });
            w = b;
            break;
        }
        case res::Control::Kind::ScrollBar: {
            // The template names no direction; a bar that isn't wider than tall is vertical.
            auto* sb = new QScrollBar(c.w > c.h ? Qt::Horizontal : Qt::Vertical, d);
            sb->setRange(0, 100);
            sb->setSingleStep(1);
            sb->setPageStep(1);
            // Translates Qt's slider actions to scroll codes. Qt emits this signal after moving
            // the slider position but before taking it over as the value, which leaves room to
            // undo the step.
            QObject::connect(sb, &QScrollBar::actionTriggered, sb, [this, id, sb](int action) {
                // Read before the undo below, as it is the dragged position that a thumb code
                // reports.
                const int track = sb->sliderPosition();
                int code = -1;
                switch (action) {
                case QAbstractSlider::SliderSingleStepSub: code = SB_LINEUP; break;
                case QAbstractSlider::SliderSingleStepAdd: code = SB_LINEDOWN; break;
                case QAbstractSlider::SliderPageStepSub: code = SB_PAGEUP; break;
                case QAbstractSlider::SliderPageStepAdd: code = SB_PAGEDOWN; break;
                case QAbstractSlider::SliderToMinimum: code = SB_TOP; break;
                case QAbstractSlider::SliderToMaximum: code = SB_BOTTOM; break;
                case QAbstractSlider::SliderMove: code = SB_THUMBTRACK; break;
                default: break;
                }
                if (code < 0)
                    return;
                // The dialog decides where the thumb goes.
                if (code != SB_THUMBTRACK)
                    sb->setSliderPosition(sb->value());
                scrolled(id, code, track);
            });
            // Letting go of the thumb sends a final position, for dialogs that ignore the tracking
            // codes.
            QObject::connect(sb, &QScrollBar::sliderReleased, sb,
                             [this, id, sb] { scrolled(id, SB_THUMBPOSITION, sb->sliderPosition()); });
            w = sb;
            break;
        }
        case res::Control::Kind::MultiEdit: {
            auto* e = new QPlainTextEdit(fromDialogLines(c.text), d);
            e->setTabChangesFocus(true);
            // This widget reports changes made by code as well as typing, so SetDlgItemText raises
            // settingText to keep its own change quiet.
            QObject::connect(e, &QPlainTextEdit::textChanged, e, [this, id] {
                if (!dlg_->settingText)
                    OnCommand(id, EN_CHANGE);
            });
            w = e;
            break;
        }
        case res::Control::Kind::User: w = new QLabel(d); break;
        }
        // These controls draw their own focus mark, so the dialog must hear about focus changes
        // made by mouse or keyboard.
        if (c.kind == res::Control::Kind::OwnerButton || c.kind == res::Control::Kind::User)
            w->installEventFilter(new FocusWatcher(d, id, w));
        w->setGeometry(c.x, c.y, c.w, c.h);
        w->setObjectName(QString("control%1").arg(c.id));
        // If two controls share an id, the later one takes the entry and the earlier can't be
        // reached by id.
        dlg_->controls[c.id] = w;
    }
    // Radio buttons that follow each other form a group; `group` starts a new one.
    std::vector<int> run;
    // Stores the whole run under each of its members, so a click on any of them finds the others.
    // With an empty run it does nothing.
    auto closeRun = [&] {
        for (int member : run)
            dlg_->radioGroups[member] = run;
        run.clear();
    };
    // The run is closed before the button is added, so a radio with the group mark opens the new
    // run. Radios 10, 11, 12 (group), 13 give {10, 11} and {12, 13}.
    for (const res::Control& c : template_->controls) {
        if (c.kind != res::Control::Kind::Radio || c.groupStart)
            closeRun();
        if (c.kind == res::Control::Kind::Radio)
            run.push_back(c.id);
    }
    // A run that reaches the end of the template has no following control to close it.
    closeRun();
    impl()->attach(d, d);
}

// Checks one button and clears the rest of its group. setChecked doesn't emit clicked, so this
// can't call back into the handler that uses it.
void CModalDialog::clickRadio(int id)
{
    const auto it = dlg_->radioGroups.find(id);
    if (it == dlg_->radioGroups.end())
        return;
    for (int member : it->second)
        if (auto* b = dlg_->as<QRadioButton>(member))
            b->setChecked(member == id);
}

void CModalDialog::scrolled(int id, int code, int pos)
{
    auto* sb = dlg_->as<QScrollBar>(id);
    if (!sb)
        return;
    if (sb->orientation() == Qt::Horizontal)
        OnHScroll(code, pos, id);
    else
        OnVScroll(code, pos, id);
}

// Works on the id range given, not on the template's groups; ids in between that aren't radio
// buttons are passed over.
void CModalDialog::CheckRadioButton(int first, int last, int check)
{
    if (!dlg_)
        return;
    for (int id = first; id <= last; ++id)
        if (auto* b = dlg_->as<QRadioButton>(id))
            b->setChecked(id == check);
}

void CModalDialog::SetScrollRange(int id, int minPos, int maxPos)
{
    if (auto* sb = dlg_ ? dlg_->as<QScrollBar>(id) : nullptr)
        sb->setRange(minPos, std::max(minPos, maxPos));
}

void CModalDialog::GetScrollRange(int id, int& minPos, int& maxPos) const
{
    auto* sb = dlg_ ? dlg_->as<QScrollBar>(id) : nullptr;
    minPos = sb ? sb->minimum() : 0;
    maxPos = sb ? sb->maximum() : 0;
}

// Returns the position before the call. Qt keeps the new one within the range, and setValue
// triggers no slider action, so a scroll handler may call this without being called again.
int CModalDialog::SetScrollPos(int id, int pos)
{
    auto* sb = dlg_ ? dlg_->as<QScrollBar>(id) : nullptr;
    if (!sb)
        return 0;
    const int previous = sb->value();
    sb->setValue(pos);
    return previous;
}

int CModalDialog::GetScrollPos(int id) const
{
    auto* sb = dlg_ ? dlg_->as<QScrollBar>(id) : nullptr;
    return sb ? sb->value() : 0;
}

// Has the dialog paint the control into an off-screen bitmap and then puts that picture on the
// widget. Controls of other kinds return early, so any id may be passed.
void CModalDialog::RedrawDlgItem(int id)
{
    QWidget* w = dlg_ ? dlg_->control(id) : nullptr;
    const res::Control* c = template_->find(id);
    if (!w || !c || (c->kind != res::Control::Kind::OwnerButton && c->kind != res::Control::Kind::User))
        return;
    auto bitmap = std::make_unique<CBitmap>();
    if (!bitmap->CreateCompatibleBitmap(c->w, c->h))
        return;
    auto dc = CDC::CreateCompatibleDC();
    dc->SelectObject(bitmap.get());
    const RECT all{0, 0, c->w, c->h};
    // The handler starts on a plain grey ground rather than on the last picture.
    dc->FillRect(all, CBrush(RGB(192, 192, 192)));
    DRAWITEMSTRUCT item;
    item.CtlID = id;
    item.itemState = (dlg_->focus == id ? ODS_FOCUS : 0) | (w->isEnabled() ? 0 : ODS_DISABLED);
    item.hDC = dc.get();
    item.rcItem = all;
    const bool painted = OnDrawItem(item);
    // Takes the bitmap out of the device context before it is read and kept, since the context
    // ends with this call.
    dc->SelectObject(nullptr);
    // A refused paint leaves the widget and the stored picture as they were.
    if (!painted)
        return;
    const QPixmap pm = QPixmap::fromImage(bitmapImage(*bitmap));
    if (auto* b = dynamic_cast<QPushButton*>(w)) {
        b->setIcon(QIcon(pm));
        b->setIconSize(pm.size());
    } else if (auto* l = dynamic_cast<QLabel*>(w)) {
        l->setPixmap(pm);
    }
    dlg_->drawn[id] = std::move(bitmap);
}

// Returns 0 when there is no picture, the same value as black, so a caller can't tell the two
// apart.
COLORREF CModalDialog::DlgItemPixel(int id, int x, int y) const
{
    if (!dlg_)
        return 0;
    const auto it = dlg_->drawn.find(id);
    return it == dlg_->drawn.end() ? 0 : it->second->PixelColour(x, y);
}

// Shows the dialog and returns the result given to EndDialog. The controls are gone afterwards, so
// an override has to copy what it needs from them before this returns, usually in OnOK.
int CModalDialog::DoModal()
{
    build();
    // Reset before OnInitDialog, which may itself end the dialog; a second showing of the same
    // object also starts clean.
    ended_ = false;
    result_ = 0;
    OnInitDialog();
    // Drawn after OnInitDialog because OnDrawItem may depend on what that sets up.
    drawOwnerControls();
    Automation& a = Automation::instance();
    enterModal();
    a.dialogShown(*this);
    // If OnInitDialog or a script has already ended the dialog, entering the loop would wait for
    // an answer that has been given.
    if (!ended_) {
        running_ = true;
        dlg_->dialog->exec();
        running_ = false;
    }
    leaveModal();
    a.dialogEnded(*this, result_);
    dlg_->dialog->owner_ = nullptr;  // the host dialog outlives this call
    impl()->detachAndDelete();
    dlg_->dialog = nullptr;
    dlg_->controls.clear();
    return result_;
}

// Returns at once with the dialog on the screen, so the object must stay alive until
// DestroyModeless.
bool CModalDialog::CreateModeless()
{
    build();
    // Undoes the modal flag set by build, and has to do so before show for Qt to honour it.
    dlg_->dialog->setModal(false);
    OnInitDialog();
    drawOwnerControls();
    dlg_->dialog->show();
    return true;
}

void CModalDialog::DestroyModeless()
{
    // Makes a second call, or one before CreateModeless, harmless to the widgets: there is nothing
    // left to detach.
    if (!dlg_ || !dlg_->dialog)
        return;
    dlg_->dialog->owner_ = nullptr;  // the host dialog outlives this call
    impl()->detachAndDelete();
    dlg_->dialog = nullptr;
    dlg_->controls.clear();
}

// Records the result and leaves the Qt loop if one is running. Before the loop starts the record
// is enough, since DoModal then skips exec.
void CModalDialog::EndDialog(int result)
{
    ended_ = true;
    result_ = result;
    if (running_ && dlg_ && dlg_->dialog)
        dlg_->dialog->done(result);
}

// Overrides should pass on what they don't handle, or OK and Cancel stop reaching OnOK and
// OnCancel. The return of true matters: it tells PressButton not to end the dialog, so an OnOK
// that just returns keeps it open.
bool CModalDialog::OnCommand(int id, int notifyCode)
{
    if (notifyCode != BN_CLICKED)
        return false;
    if (id == IDOK) {
        OnOK();
        return true;
    }
    if (id == IDCANCEL) {
        OnCancel();
        return true;
    }
    return false;
}

bool CModalDialog::HasDlgItem(int id) const { return dlg_ && dlg_->control(id); }

std::string CModalDialog::GetDlgItemText(int id) const
{
    if (!dlg_)
        return {};
    if (auto* l = dlg_->as<QLabel>(id))
        return l->text().toStdString();
    if (auto* e = dlg_->as<QLineEdit>(id))
        return e->text().toStdString();
    if (auto* m = dlg_->as<QPlainTextEdit>(id))
        return toDialogLines(m->toPlainText());
    // Covers push buttons, check boxes and radio buttons through their common base.
    if (auto* b = dlg_->as<QAbstractButton>(id))
        return b->text().toStdString();
    if (auto* c = dlg_->as<QComboBox>(id))
        return c->currentText().toStdString();
    if (auto* g = dlg_->as<QGroupBox>(id))
        return g->title().toStdString();
    return {};
}

void CModalDialog::SetDlgItemText(int id, const std::string& text)
{
    if (!dlg_)
        return;
    const QString t = QString::fromStdString(text);
    if (auto* l = dlg_->as<QLabel>(id))
        l->setText(t);
    else if (auto* e = dlg_->as<QLineEdit>(id))
        e->setText(t);
    else if (auto* m = dlg_->as<QPlainTextEdit>(id)) {
        // Qt emits textChanged from within setPlainText, so the flag has to enclose just that
        // call.
        dlg_->settingText = true;
        QString lines = fromDialogLines(text);
        const auto limit = dlg_->editLimits.find(id);
        // Cut while lines still end in a single "\n", so a cut can't separate a CR from its LF.
        if (limit != dlg_->editLimits.end() && limit->second > 0)
            lines.truncate(limit->second);
        m->setPlainText(lines);
        dlg_->settingText = false;
    }
    else if (auto* b = dlg_->as<QAbstractButton>(id))
        b->setText(t);
    else if (auto* g = dlg_->as<QGroupBox>(id))
        g->setTitle(t);
}

// Changes this one button. Other radio buttons of its group keep their marks, which
// CheckRadioButton would clear.
void CModalDialog::CheckDlgButton(int id, int check)
{
    if (auto* b = dlg_ ? dlg_->as<QCheckBox>(id) : nullptr)
        b->setChecked(check != 0);
    if (auto* b = dlg_ ? dlg_->as<QRadioButton>(id) : nullptr)
        b->setChecked(check != 0);
}

int CModalDialog::IsDlgButtonChecked(int id) const
{
    QAbstractButton* b = dlg_ ? dlg_->as<QCheckBox>(id) : nullptr;
    if (!b && dlg_)
        b = dlg_->as<QRadioButton>(id);
    return b && b->isChecked() ? 1 : 0;
}

void CModalDialog::EnableDlgItem(int id, bool enable)
{
    QWidget* w = dlg_ ? dlg_->control(id) : nullptr;
    // Without a real change there is no redraw, so OnDrawItem isn't called for nothing.
    if (!w || w->isEnabled() == enable)
        return;
    w->setEnabled(enable);
    // The picture shows the disabled state itself, so it has to be painted again.
    if (dlg_->drawn.count(id))
        RedrawDlgItem(id);
}

// This and the following list calls serve drop lists and list boxes alike; for other kinds of
// control they do nothing.
void CModalDialog::ListResetContent(int id)
{
    if (auto* c = dlg_ ? dlg_->as<QComboBox>(id) : nullptr)
        c->clear();
    if (auto* l = dlg_ ? dlg_->as<QListWidget>(id) : nullptr)
        l->clear();
}

// Returns the index of the new entry, or -1 when the id isn't a list.
int CModalDialog::ListAddString(int id, const std::string& text)
{
    if (auto* c = dlg_ ? dlg_->as<QComboBox>(id) : nullptr) {
        c->addItem(QString::fromStdString(text));
        return c->count() - 1;
    }
    if (auto* l = dlg_ ? dlg_->as<QListWidget>(id) : nullptr) {
        l->addItem(QString::fromStdString(text));
        return l->count() - 1;
    }
    return -1;
}

// Sends no command, because build connects to signals of user clicks and not to selection changes.
void CModalDialog::ListSetCurSel(int id, int index)
{
    if (auto* c = dlg_ ? dlg_->as<QComboBox>(id) : nullptr)
        c->setCurrentIndex(index);
    if (auto* l = dlg_ ? dlg_->as<QListWidget>(id) : nullptr)
        l->setCurrentRow(index);
}

int CModalDialog::ListGetCurSel(int id) const
{
    if (auto* c = dlg_ ? dlg_->as<QComboBox>(id) : nullptr)
        return c->currentIndex();
    if (auto* l = dlg_ ? dlg_->as<QListWidget>(id) : nullptr)
        return l->currentRow();
    return -1;
}

int CModalDialog::ListGetCount(int id) const
{
    if (auto* c = dlg_ ? dlg_->as<QComboBox>(id) : nullptr)
        return c->count();
    if (auto* l = dlg_ ? dlg_->as<QListWidget>(id) : nullptr)
        return l->count();
    return 0;
}

// An index out of range gives an empty string, so the -1 of ListGetCurSel can be passed straight
// on.
std::string CModalDialog::ListGetText(int id, int index) const
{
    if (auto* c = dlg_ ? dlg_->as<QComboBox>(id) : nullptr)
        return index >= 0 && index < c->count() ? c->itemText(index).toStdString() : std::string();
    if (auto* l = dlg_ ? dlg_->as<QListWidget>(id) : nullptr)
        return index >= 0 && index < l->count() ? l->item(index)->text().toStdString() : std::string();
    return {};
}

// An iconId of 0 clears the picture. The property records which icon is shown and becomes 0 when
// the icon could not be found.
void CModalDialog::SetDlgItemIcon(int id, int iconId)
{
    auto* l = dlg_ ? dlg_->as<QLabel>(id) : nullptr;
    if (!l)
        return;
    const QPixmap pm = iconId ? iconPixmap(iconId) : QPixmap();
    l->setPixmap(pm);
    l->setProperty("iconId", pm.isNull() ? 0 : iconId);
}

void CModalDialog::SetDlgItemBitmap(int id, int bitmapId)
{
    QWidget* w = dlg_ ? dlg_->control(id) : nullptr;
    const QPixmap pm = bitmapPixmap(bitmapId);
    // Buttons take the picture as an icon and labels as a pixmap; any other control just gets the
    // property.
    if (auto* b = dynamic_cast<QPushButton*>(w))
        b->setIcon(QIcon(pm));
    else if (auto* l = dynamic_cast<QLabel*>(w))
        l->setPixmap(pm);
    if (w)
        w->setProperty("bitmapId", pm.isNull() ? 0 : bitmapId);
}

void CModalDialog::SetDlgItemDialogFont(int id)
{
    if (QWidget* w = dlg_ ? dlg_->control(id) : nullptr)
        w->setFont(dlg_->dialog->font());
}

void CModalDialog::SelectDlgItemText(int id)
{
    if (auto* e = dlg_ ? dlg_->as<QLineEdit>(id) : nullptr)
        e->selectAll();
    if (auto* m = dlg_ ? dlg_->as<QPlainTextEdit>(id) : nullptr)
        m->selectAll();
}

void CModalDialog::LimitDlgItemText(int id, int chars)
{
    if (!dlg_)
        return;
    dlg_->editLimits[id] = chars;
    // 32767 is the widget's own default, so a limit of zero or less lifts an earlier one.
    if (auto* e = dlg_->as<QLineEdit>(id))
        e->setMaxLength(chars > 0 ? chars : 32767);
}

void CModalDialog::SetFocusTo(int id)
{
    if (!dlg_)
        return;
    const int previous = dlg_->focus;
    // Recorded before setFocus, which can call back here through FocusWatcher. That inner call
    // then finds the id unchanged and the widget focused, and does nothing, so each control is
    // drawn once.
    dlg_->focus = id;
    if (QWidget* w = dlg_->control(id); w && !w->hasFocus())
        w->setFocus();
    // Owner-drawn controls show the focus themselves.
    if (previous != id)
        for (int changed : {previous, id})
            if (dlg_->drawn.count(changed))
                RedrawDlgItem(changed);
}

int CModalDialog::FocusId() const { return dlg_ ? dlg_->focus : 0; }

void CModalDialog::drawOwnerControls()
{
    for (const res::Control& c : template_->controls)
        RedrawDlgItem(c.id);
}

// The common entry for host push buttons, Escape and scripts. It first changes the state of a
// check box or radio button, as a real click would, and then sends the command.
void CModalDialog::PressButton(int id)
{
    // Once a result is set, further presses are dropped so that they can't replace it.
    if (ended_)
        return;
    if (auto* b = dlg_ ? dlg_->as<QCheckBox>(id) : nullptr)
        b->setChecked(!b->isChecked());
    if (auto* r = dlg_ ? dlg_->as<QRadioButton>(id) : nullptr) {
        if (!r->isEnabled())
            return;
        clickRadio(id);
    }
    // OK and Cancel end the dialog here if OnCommand returns false, so a dialog that handles
    // neither can still be closed.
    if (!OnCommand(id, BN_CLICKED) && (id == IDOK || id == IDCANCEL))
        EndDialog(id);
}

// Selecting in code is silent, so the command a user's choice would cause is sent here, after the
// selection has moved.
void CModalDialog::ChooseListItem(int id, int index)
{
    ListSetCurSel(id, index);
    OnCommand(id, CBN_SELCHANGE);  // LBN_SELCHANGE has the same code
}

// The selection comes first because handlers ask ListGetCurSel which item was meant.
void CModalDialog::DoubleClickListItem(int id, int index)
{
    ListSetCurSel(id, index);
    OnCommand(id, LBN_DBLCLK);
}

// Replaces the whole text and sends one EN_CHANGE for it, not one for each character; the set
// itself stays silent.
void CModalDialog::TypeText(int id, const std::string& text)
{
    SetDlgItemText(id, text);
    OnCommand(id, EN_CHANGE);
}

// Acts as if the user had worked the bar, and like it leaves the move to OnHScroll or OnVScroll.
// The thumb is brought into the range first, so with 0 to 255 a thumb of 999 arrives as 255.
void CModalDialog::Scroll(int id, int code, int thumb)
{
    auto* sb = dlg_ ? dlg_->as<QScrollBar>(id) : nullptr;
    if (ended_ || !sb || !sb->isEnabled())
        return;
    scrolled(id, code, std::clamp(thumb, sb->minimum(), sb->maximum()));
}

}  // namespace orv::win
