// CModalDialog: a dialog built from a template resource and run modally.
//
// DoModal builds the controls, calls OnInitDialog, announces the dialog to
// the automation layer (which may answer it at once) and then runs the
// dialog's own loop until EndDialog. Buttons send OnCommand(id, BN_CLICKED),
// a drop-down list OnCommand(id, CBN_SELCHANGE) when the user picks an item,
// a list box LBN_SELCHANGE and LBN_DBLCLK.
#pragma once

#include "wnd.h"

#include <string>

namespace orv::win {

namespace res {
struct DialogTemplate;
}

struct DialogImpl;

class CModalDialog : public CWnd {
public:
    explicit CModalDialog(int templateId, CWnd* parent = nullptr);
    // A dialog from a template built in code (message boxes).
    CModalDialog(const res::DialogTemplate& tmpl, CWnd* parent);
    ~CModalDialog() override;

    int DoModal();
    // Shows the dialog without a loop of its own (a splash window); it
    // stays until DestroyModeless.
    bool CreateModeless();
    void DestroyModeless();
    void EndDialog(int result);
    bool IsEnded() const { return ended_; }
    int Result() const { return result_; }

    int TemplateId() const;
    const res::DialogTemplate& Template() const;
    virtual bool IsAlert() const { return false; }

    // Controls.
    bool HasDlgItem(int id) const;
    std::string GetDlgItemText(int id) const;
    void SetDlgItemText(int id, const std::string& text);
    void CheckDlgButton(int id, int check);
    int IsDlgButtonChecked(int id) const;
    void EnableDlgItem(int id, bool enable);
    void ListResetContent(int id);
    int ListAddString(int id, const std::string& text);
    void ListSetCurSel(int id, int index);
    int ListGetCurSel(int id) const;
    int ListGetCount(int id) const;
    std::string ListGetText(int id, int index) const;
    // Shows icon or bitmap resource `resourceId` in a control (0: none).
    // `predefined` icons (IDI_*) come from the system set.
    void SetDlgItemIcon(int id, int iconId);
    void SetDlgItemBitmap(int id, int bitmapId);
    // Gives a control the dialog's own font.
    void SetDlgItemDialogFont(int id);
    void SelectDlgItemText(int id);
    void SetFocusTo(int id);

    // What a user does, for scripts and tests: click a button, pick a list
    // item, type into an edit control.
    void PressButton(int id);
    void ChooseListItem(int id, int index);
    void DoubleClickListItem(int id, int index);
    void TypeText(int id, const std::string& text);

protected:
    virtual bool OnInitDialog() { return true; }
    virtual bool OnCommand(int id, int notifyCode);
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }

private:
    friend struct DialogImpl;
    void build();

    const res::DialogTemplate* template_;
    std::unique_ptr<res::DialogTemplate> ownTemplate_;
    std::unique_ptr<DialogImpl> dlg_;
    bool ended_ = false;
    bool running_ = false;
    int result_ = 0;
};

}  // namespace orv::win
