/*
 * Shows dialogs chosen by number, fills in their texts, checks typed numbers against bounds and
 * maps caught exceptions to alert numbers. The alert functions go through show, which runs a
 * CAlertDialog modally and hands back the id of the clicked button. During initialisation the base
 * class places the dialog, then the alert sets its icon and replaces the marks in its texts. The
 * field checks either store the value or show the range alert and send the user back to the field.
 * The exception tables only pick a number; ReportException also shows it.
 */
#include "alerts.h"

#include "win/app.h"
#include "win/kernel/shell_hooks.h"
#include "win/res/resource_script.h"
#include "win/user.h"

#include <cstdlib>

namespace orv::winapp {

using namespace win;

void ThrowOrvError(int code) { throw COrvException(code); }

// Integer division truncates each term: a 200 x 100 dialog on a 640 x 480 screen goes to x = 320 -
// 100 = 220 and y = 160 - 50 + 40 = 150. Nothing is clamped, so a dialog wider than the screen
// gets a negative x.
POINT CentrePosition(int screenW, int screenH, int w, int h)
{
    return POINT{screenW / 2 - w / 2, screenH / 3 - h / 2 + 40};
}

bool CCentredDialog::OnInitDialog()
{
    CModalDialog::OnInitDialog();
    Centre();
    return true;
}

void CCentredDialog::Centre()
{
    const RECT r = GetWindowRect();
    const POINT p = CentrePosition(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), r.width(), r.height());
    // SWP_NOSIZE makes the two zeros after the position meaningless; the dialog keeps its size.
    SetWindowPos(p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW);
}

CAlertDialog::CAlertDialog(int templateId, CWnd* owner, int iconId, std::optional<std::string> first,
                           std::optional<std::string> second, std::optional<int> firstNumber, int secondNumber)
    : CCentredDialog(templateId, owner ? owner : AfxGetMainWnd()),
      icon_(iconId),
      first_(std::move(first)),
      second_(std::move(second)),
      firstNumber_(firstNumber),
      secondNumber_(secondNumber)
{
}

std::string SubstitutePlaceholders(const std::string& text, const std::string& first,
                                   const std::optional<std::string>& second)
{
    // The cut comes before the replacements, so the result can be longer than 160 characters, and
    // a mark after the 160th is dropped.
    std::string s = text.substr(0, 160);
    if (const size_t at = s.find('^'); at != std::string::npos)
        s.replace(at, 1, first);
    if (second)
        if (const size_t at = s.find('@'); at != std::string::npos)
            s.replace(at, 1, *second);
    return s;
}

bool CAlertDialog::OnInitDialog()
{
    CCentredDialog::OnInitDialog();
    if (HasDlgItem(999) && icon_)
        SetDlgItemIcon(999, icon_);
    if (HasDlgItem(200)) {
        // Without texts both placeholders become empty.
        const std::optional<std::string> second = first_ || second_ ? second_ : std::optional(std::string());
        // With only a first text given, second is nullopt and an '@' in the control stays as it
        // is.
        SetDlgItemText(200, SubstitutePlaceholders(GetDlgItemText(200), first_.value_or(""), second));
    }
    if (firstNumber_ && HasDlgItem(3)) {
        // kNoNumber leaves '@' alone; a real second number fills it, so 8 and 1500 turn "from ^ to
        // @" into "from 8 to 1500".
        const std::optional<std::string> second =
            secondNumber_ == kNoNumber ? std::nullopt : std::optional(std::to_string(secondNumber_));
        SetDlgItemText(3, SubstitutePlaceholders(GetDlgItemText(3), std::to_string(*firstNumber_), second));
    }
    return true;
}

bool CAlertDialog::OnCommand(int id, int notifyCode)
{
    // A click on any control ends the alert with that control's id, which becomes the result of
    // DoModal in show.
    if (notifyCode == BN_CLICKED) {
        EndDialog(id);
        return true;
    }
    return CCentredDialog::OnCommand(id, notifyCode);
}

namespace {
int show(int id, CWnd* owner, int icon, std::optional<std::string> a = std::nullopt,
         std::optional<std::string> b = std::nullopt, std::optional<int> n1 = std::nullopt, int n2 = kNoNumber)
{
    CAlertDialog d(id, owner, icon, std::move(a), std::move(b), n1, n2);
    return d.DoModal();
}
}  // namespace

int AlertExclamation(int id, CWnd* owner) { return show(id, owner, IDI_EXCLAMATION); }
int AlertHand(int id, CWnd* owner) { return show(id, owner, IDI_HAND); }
int AlertAsterisk(int id, CWnd* owner) { return show(id, owner, IDI_ASTERISK); }
int AlertAsteriskText(int id, CWnd* owner, std::optional<std::string> first, std::optional<std::string> second)
{
    return show(id, owner, IDI_ASTERISK, std::move(first), std::move(second));
}
int AlertQuestion(int id, CWnd* owner) { return show(id, owner, IDI_QUESTION); }
int AlertQuestionCount(int id, CWnd* owner, int number) { return show(id, owner, IDI_QUESTION, std::nullopt, std::nullopt, number); }
int RangeAlert(CWnd* control, int minimum, int maximum)
{
    return show(202, control, IDI_EXCLAMATION, std::nullopt, std::nullopt, minimum, maximum);
}

namespace {
void refuse(CModalDialog& dialog, int controlId, Bounds bounds)
{
    // The alert is modal, so the selection and focus move to the field only after the user has
    // closed it.
    RangeAlert(&dialog, bounds.minimum, bounds.maximum);
    dialog.SelectDlgItemText(controlId);
    dialog.SetFocusTo(controlId);
}
}  // namespace

// Both bounds are allowed values. A refused text leaves destination untouched.
bool CheckIntField(CModalDialog& dialog, int controlId, Bounds bounds, int16_t& destination)
{
    // GetDlgItemInt: optional spaces and sign, digits only, within 16 bits.
    const std::string text = dialog.GetDlgItemText(controlId);
    size_t i = text.find_first_not_of(' ');
    bool ok = i != std::string::npos;
    long value = 0;
    if (ok) {
        bool negative = false;
        if (text[i] == '-' || text[i] == '+')
            negative = text[i++] == '-';
        ok = i < text.size();
        for (; ok && i < text.size(); ++i) {
            if (text[i] < '0' || text[i] > '9') {
                ok = false;
                break;
            }
            value = value * 10 + (text[i] - '0');
            // Stopping above 32768 keeps a long row of digits from overflowing value. 32768 itself
            // must get through, because -32768 is valid; the check after the sign is applied
            // refuses +32768.
            if (value > 32768)
                ok = false;
        }
        if (negative)
            value = -value;
        ok = ok && value >= -32768 && value <= 32767;
    }
    if (!ok || value < bounds.minimum || value > bounds.maximum) {
        refuse(dialog, controlId, bounds);
        return false;
    }
    destination = static_cast<int16_t>(value);
    return true;
}

// The bounds are exclusive, unlike in CheckIntField: with 1 to 1000, "1.5" passes and "1" is
// refused. An empty text stores 0 before the refusal; other refused texts leave destination
// unchanged.
bool CheckRealField(CModalDialog& dialog, int controlId, Bounds bounds, double& destination)
{
    const std::string text = dialog.GetDlgItemText(controlId).substr(0, 256);
    if (text.empty()) {
        destination = 0;
        refuse(dialog, controlId, bounds);
        return false;
    }
    // At most nine characters, sign and point included. The loop below also refuses a plus sign,
    // spaces and exponents.
    bool number = text.size() <= 9;
    int points = 0, digits = 0;
    for (size_t i = 0; number && i < text.size(); ++i) {
        const char c = text[i];
        if (c == '-' && i == 0)
            continue;
        if (c == '.')
            number = ++points <= 1;
        else if (c >= '0' && c <= '9')
            ++digits;
        else
            number = false;
    }
    // "-" and "." pass the loop but hold no digit.
    number = number && digits > 0;
    const double value = number ? std::strtod(text.c_str(), nullptr) : 0.0;
    if (!number || !(value > bounds.minimum) || !(value < bounds.maximum)) {
        refuse(dialog, controlId, bounds);
        return false;
    }
    destination = value;
    return true;
}

void ShowInternalErrorBox(const std::string& text)
{
    MessageBox(nullptr, text.substr(0, 79), "KestInternal", MB_OK | MB_ICONEXCLAMATION);
}

void InstallInternalErrorBox() { SetInternalErrorHook(&ShowInternalErrorBox); }

namespace {
int fileAlert(int cause, bool withNotFound)
{
    switch (cause) {
    case CFileException::diskFull: return 4003;
    case CFileException::fileNotFound: return withNotFound ? 4027 : 3009;
    case CFileException::tooManyOpenFiles: return 3001;
    case CFileException::directoryFull: return 3003;
    default: return 3009;  // causes above 13 included
    }
}
}  // namespace

// The table matters only for a file that was not found: General gives 4027, Digitize 3009. Codes
// 6009 and 6010 give 4025, other program errors 3010. An exception of another type gives nullopt,
// which ReportException turns into false.
std::optional<int> AlertForException(const CException& e, ReportTable table)
{
    if (const auto* f = dynamic_cast<const CFileException*>(&e))
        return fileAlert(f->m_cause, table == ReportTable::General);
    if (dynamic_cast<const CMemoryException*>(&e))
        return 4004;
    if (const auto* o = dynamic_cast<const COrvException*>(&e))
        return o->m_code == kErrNotImage || o->m_code == kErrNotImage2 ? 4025 : 3010;
    return std::nullopt;
}

// There is no row for COrvException, so it gives nullopt and CDigitizerApp::CreateDiskWindow
// rethrows it.
std::optional<int> AlertForDiskWindowException(const CException& e)
{
    if (const auto* f = dynamic_cast<const CFileException*>(&e)) {
        switch (f->m_cause) {
        case CFileException::diskFull: return 4013;
        case CFileException::tooManyOpenFiles: return 3001;
        case CFileException::directoryFull: return 3003;
        default: return 3009;
        }
    }
    if (dynamic_cast<const CMemoryException*>(&e))
        return 4014;
    return std::nullopt;
}

bool ReportException(const CException& e, ReportTable table, CWnd* owner)
{
    const std::optional<int> alert = AlertForException(e, table);
    if (!alert)
        return false;
    AlertExclamation(*alert, owner ? owner : AfxGetMainWnd());
    return true;
}

}  // namespace orv::winapp
