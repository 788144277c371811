// CModalDialog: a dialog built from a template resource and run modally.
//
// DoModal builds the controls, calls OnInitDialog, announces the dialog to
// the automation layer (which may answer it at once) and then runs the
// dialog's own loop until EndDialog. Buttons send OnCommand(id, BN_CLICKED),
// a drop-down list OnCommand(id, CBN_SELCHANGE) when the user picks an item,
// a list box LBN_SELCHANGE and LBN_DBLCLK.
//
// Radio buttons check themselves and clear the others of their group before
// they send BN_CLICKED. Scroll bars send OnHScroll / OnVScroll with the SB_
// code and, for the thumb codes, the thumb's position; as in Windows, the
// dialog moves the thumb itself with SetScrollPos. Multi-line edits hold
// lines separated by CR LF and send EN_CHANGE. Owner-drawn buttons and user
// controls are painted by OnDrawItem into a memory device context of the
// control's size, when the dialog is built, when the focus enters or leaves
// them and on RedrawDlgItem.
#pragma once

#include "gdi_dc.h"
#include "wnd.h"

#include <string>

namespace orv::win {

namespace res {
struct DialogTemplate;
}

struct DialogImpl;

struct DRAWITEMSTRUCT {
    int CtlID = 0;
    UINT itemAction = ODA_DRAWENTIRE;
    UINT itemState = 0;     // ODS_FOCUS, ODS_DISABLED
    CDC* hDC = nullptr;     // a memory DC of the control's size
    RECT rcItem;            // (0, 0) to the control's size
};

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
    // At most `chars` characters in an edit control (0: no limit).
    void LimitDlgItemText(int id, int chars);
    void SetFocusTo(int id);
    int FocusId() const;

    // Radio buttons: checks `check` and clears the other radio buttons with
    // ids first..last.
    void CheckRadioButton(int first, int last, int check);

    // Scroll bars. SetScrollPos keeps the position within the range and
    // returns the previous one.
    void SetScrollRange(int id, int minPos, int maxPos);
    void GetScrollRange(int id, int& minPos, int& maxPos) const;
    int SetScrollPos(int id, int pos);
    int GetScrollPos(int id) const;

    // Paints an owner-drawn control again through OnDrawItem.
    void RedrawDlgItem(int id);
    // The colour of a pixel of what OnDrawItem last painted into control
    // `id` (scripts and tests look at swatches this way); 0 when nothing.
    COLORREF DlgItemPixel(int id, int x, int y) const;

    // What a user does, for scripts and tests: click a button, pick a list
    // item, type into an edit control.
    void PressButton(int id);
    void ChooseListItem(int id, int index);
    void DoubleClickListItem(int id, int index);
    void TypeText(int id, const std::string& text);
    // Works scroll bar `id` as a user does: an arrow (SB_LINEUP/DOWN), the
    // track (SB_PAGEUP/DOWN), the thumb dragged to `thumb` (SB_THUMBTRACK)
    // or dropped there (SB_THUMBPOSITION). Disabled controls ignore it.
    void Scroll(int id, int code, int thumb = 0);

protected:
    virtual bool OnInitDialog() { return true; }
    virtual bool OnCommand(int id, int notifyCode);
    // WM_HSCROLL / WM_VSCROLL from scroll bar `id`; `pos` is the thumb's
    // position for SB_THUMBTRACK and SB_THUMBPOSITION.
    virtual void OnHScroll(int /*code*/, int /*pos*/, int /*id*/) {}
    virtual void OnVScroll(int /*code*/, int /*pos*/, int /*id*/) {}
    // WM_DRAWITEM of an owner-drawn button or user control: true when it
    // painted the item (otherwise the control keeps what it shows).
    virtual bool OnDrawItem(const DRAWITEMSTRUCT& /*item*/) { return false; }
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }

private:
    friend struct DialogImpl;
    void build();
    void clickRadio(int id);
    void scrolled(int id, int code, int pos);
    void drawOwnerControls();

    const res::DialogTemplate* template_;
    std::unique_ptr<res::DialogTemplate> ownTemplate_;
    std::unique_ptr<DialogImpl> dlg_;
    bool ended_ = false;
    bool running_ = false;
    int result_ = 0;
};

}  // namespace orv::win
