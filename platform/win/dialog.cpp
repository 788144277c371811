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
#include <QPushButton>

#include <map>
#include <stdexcept>

namespace orv::win {

void enterModal();
void leaveModal();

// The host dialog: Escape and the close box are IDCANCEL, as in Windows.
class DialogWidget : public QDialog {
public:
    DialogWidget(CModalDialog* owner, QWidget* parent) : QDialog(parent), owner_(owner) {}
    void reject() override
    {
        if (owner_)
            owner_->PressButton(IDCANCEL);
    }
    CModalDialog* owner_;
};

struct DialogImpl {
    DialogWidget* dialog = nullptr;
    std::map<int, QWidget*> controls;

    QWidget* control(int id) const
    {
        const auto it = controls.find(id);
        return it == controls.end() ? nullptr : it->second;
    }
    template <class T>
    T* as(int id) const
    {
        return dynamic_cast<T*>(control(id));
    }
};

CModalDialog::CModalDialog(int templateId, CWnd* parent) : template_(res::builtin().dialog(templateId))
{
    if (!template_)
        throw std::runtime_error("no dialog template " + std::to_string(templateId));
    SetOwner(parent);
}

CModalDialog::CModalDialog(const res::DialogTemplate& tmpl, CWnd* parent)
    : ownTemplate_(std::make_unique<res::DialogTemplate>(tmpl))
{
    template_ = ownTemplate_.get();
    SetOwner(parent);
}

CModalDialog::~CModalDialog()
{
    if (dlg_ && dlg_->dialog)
        dlg_->dialog->owner_ = nullptr;
}

int CModalDialog::TemplateId() const { return template_->id; }
const res::DialogTemplate& CModalDialog::Template() const { return *template_; }

void CModalDialog::build()
{
    EnsureHostApplication();
    dlg_ = std::make_unique<DialogImpl>();
    QWidget* parentWidget = nullptr;
    if (QWidget* w = hostWidget(GetOwner()))
        parentWidget = w->window();
    auto* d = new DialogWidget(this, parentWidget);
    dlg_->dialog = d;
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
            b->setAutoDefault(false);
            b->setDefault(c.kind == res::Control::Kind::DefaultButton);
            if (c.kind == res::Control::Kind::OwnerButton) {
                b->setFlat(true);
                b->setIconSize(QSize(c.w, c.h));
            }
            QObject::connect(b, &QPushButton::clicked, b, [this, id] { PressButton(id); });
            w = b;
            break;
        }
        case res::Control::Kind::CheckBox: {
            auto* b = new QCheckBox(text, d);
            QObject::connect(b, &QCheckBox::clicked, b, [this, id] { OnCommand(id, BN_CLICKED); });
            w = b;
            break;
        }
        case res::Control::Kind::DropList: {
            auto* cb = new QComboBox(d);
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
            QObject::connect(e, &QLineEdit::textEdited, e, [this, id] { OnCommand(id, EN_CHANGE); });
            w = e;
            break;
        }
        case res::Control::Kind::Group: w = new QGroupBox(text, d); break;
        }
        w->setGeometry(c.x, c.y, c.w, c.h);
        dlg_->controls[c.id] = w;
    }
    impl()->attach(d, d);
}

int CModalDialog::DoModal()
{
    build();
    ended_ = false;
    result_ = 0;
    OnInitDialog();
    Automation& a = Automation::instance();
    enterModal();
    a.dialogShown(*this);
    if (!ended_) {
        running_ = true;
        dlg_->dialog->exec();
        running_ = false;
    }
    leaveModal();
    a.dialogEnded(*this, result_);
    impl()->detachAndDelete();
    dlg_->dialog = nullptr;
    dlg_->controls.clear();
    return result_;
}

bool CModalDialog::CreateModeless()
{
    build();
    dlg_->dialog->setModal(false);
    OnInitDialog();
    dlg_->dialog->show();
    return true;
}

void CModalDialog::DestroyModeless()
{
    if (!dlg_ || !dlg_->dialog)
        return;
    impl()->detachAndDelete();
    dlg_->dialog = nullptr;
    dlg_->controls.clear();
}

void CModalDialog::EndDialog(int result)
{
    ended_ = true;
    result_ = result;
    if (running_ && dlg_ && dlg_->dialog)
        dlg_->dialog->done(result);
}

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
    else if (auto* b = dlg_->as<QAbstractButton>(id))
        b->setText(t);
    else if (auto* g = dlg_->as<QGroupBox>(id))
        g->setTitle(t);
}

void CModalDialog::CheckDlgButton(int id, int check)
{
    if (auto* b = dlg_ ? dlg_->as<QCheckBox>(id) : nullptr)
        b->setChecked(check != 0);
}

int CModalDialog::IsDlgButtonChecked(int id) const
{
    auto* b = dlg_ ? dlg_->as<QCheckBox>(id) : nullptr;
    return b && b->isChecked() ? 1 : 0;
}

void CModalDialog::EnableDlgItem(int id, bool enable)
{
    if (QWidget* w = dlg_ ? dlg_->control(id) : nullptr)
        w->setEnabled(enable);
}

void CModalDialog::ListResetContent(int id)
{
    if (auto* c = dlg_ ? dlg_->as<QComboBox>(id) : nullptr)
        c->clear();
    if (auto* l = dlg_ ? dlg_->as<QListWidget>(id) : nullptr)
        l->clear();
}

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

std::string CModalDialog::ListGetText(int id, int index) const
{
    if (auto* c = dlg_ ? dlg_->as<QComboBox>(id) : nullptr)
        return index >= 0 && index < c->count() ? c->itemText(index).toStdString() : std::string();
    if (auto* l = dlg_ ? dlg_->as<QListWidget>(id) : nullptr)
        return index >= 0 && index < l->count() ? l->item(index)->text().toStdString() : std::string();
    return {};
}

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
}

void CModalDialog::SetFocusTo(int id)
{
    if (QWidget* w = dlg_ ? dlg_->control(id) : nullptr)
        w->setFocus();
}

void CModalDialog::PressButton(int id)
{
    if (ended_)
        return;
    if (auto* b = dlg_ ? dlg_->as<QCheckBox>(id) : nullptr)
        b->setChecked(!b->isChecked());
    if (!OnCommand(id, BN_CLICKED) && (id == IDOK || id == IDCANCEL))
        EndDialog(id);
}

void CModalDialog::ChooseListItem(int id, int index)
{
    ListSetCurSel(id, index);
    OnCommand(id, CBN_SELCHANGE);  // LBN_SELCHANGE has the same code
}

void CModalDialog::DoubleClickListItem(int id, int index)
{
    ListSetCurSel(id, index);
    OnCommand(id, LBN_DBLCLK);
}

void CModalDialog::TypeText(int id, const std::string& text)
{
    SetDlgItemText(id, text);
    OnCommand(id, EN_CHANGE);
}

}  // namespace orv::win
