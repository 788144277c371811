/*
 * Lets the user edit an 18-byte slice of the preferences block in dialog 300. The constructor
 * copies the slice, `OnInitDialog` fills the controls from the copy, and `OnOK` reads them back
 * into it and writes the slice to the block in one step. Nothing else here writes to the block, so
 * cancelling leaves it alone. The block is held by pointer and must outlive the dialog.
 */
#include "setup_dialog.h"

#include "prefs.h"
#include "win/user.h"

#include <cstring>

namespace orv::winapp {

using namespace win;

namespace {
constexpr int kMultiGrab = 200, kPhotoDates = 201, kAutoScroll = 202, kBackground = 203;
constexpr int kBaseList = 240, kNote = 250;

// Offsets of the check boxes' fields within the 18-byte copy.
struct Box {
    int control;
    size_t offset;
};
constexpr Box kBoxes[] = {
    {kMultiGrab, pref::kMultiGrab - pref::kSetupFirst},
    {kPhotoDates, pref::kPhotoDates - pref::kSetupFirst},
    {kAutoScroll, pref::kAutoScroll - pref::kSetupFirst},
    {kBackground, pref::kThumbnailBackground - pref::kSetupFirst},
};
constexpr size_t kBaseOffset = pref::kBaseIndex - pref::kSetupFirst;
}  // namespace

CSetupDialog::CSetupDialog(uint8_t* prefs, SetupMode mode, CWnd* owner)
    : CCentredDialog(300, owner), prefs_(prefs), mode_(mode)
{
    std::memcpy(copy_.data(), prefs_ + pref::kSetupFirst, copy_.size());
}

bool CSetupDialog::OnInitDialog()
{
    CCentredDialog::OnInitDialog();
    for (const Box& b : kBoxes)
        CheckDlgButton(b.control, GetWord(copy_.data(), b.offset) != 0);
    ListResetContent(kBaseList);
    // String 1008 holds the addresses back to back, each ending in "h".
    const std::string all = LoadStringOr(1008, "");
    // "220h240h" gives "220h" from 0 to 3, then "240h" from 4 to 7. Characters after the last "h"
    // add no entry. The order matters, because an entry's position is stored as the base index.
    size_t start = 0;
    for (size_t h = all.find('h'); h != std::string::npos; h = all.find('h', start)) {
        ListAddString(kBaseList, all.substr(start, h + 1 - start));
        start = h + 1;
    }
    initialIndex_ = GetWord(copy_.data(), kBaseOffset);
    ListSetCurSel(kBaseList, initialIndex_);
    // The note's wording lives in the dialog template, so it has to be saved before the control is
    // blanked; `OnCommand` puts it back when needed.
    note_ = GetDlgItemText(kNote).substr(0, 79);
    SetDlgItemText(kNote, "");
    SetDlgItemDialogFont(kNote);
    return true;
}

bool CSetupDialog::OnCommand(int id, int notifyCode)
{
    if (id == kBaseList && notifyCode == CBN_SELCHANGE) {
        // Choosing the original address again clears the note. At start-up it stays blank whatever
        // is chosen.
        if (mode_ == SetupMode::Menu)
            SetDlgItemText(kNote, ListGetCurSel(kBaseList) != initialIndex_ ? note_ : "");
        return true;
    }
    return CCentredDialog::OnCommand(id, notifyCode);
}

void CSetupDialog::OnOK()
{
    for (const Box& b : kBoxes)
        SetWord(copy_.data(), b.offset, IsDlgButtonChecked(b.control) ? 1 : 0);
    SetWord(copy_.data(), kBaseOffset, static_cast<int16_t>(ListGetCurSel(kBaseList)));
    std::memcpy(prefs_ + pref::kSetupFirst, copy_.data(), copy_.size());
    EndDialog(IDOK);
}

int ShowSetupDialog(uint8_t* prefs, SetupMode mode, CWnd* owner)
{
    CSetupDialog d(prefs, mode, owner);
    return d.DoModal();
}

}  // namespace orv::winapp
