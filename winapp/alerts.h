// Numbered alerts, the program's own exception, the reporting of caught
// exceptions as alerts, the range checks of dialog fields and the
// internal-error box.
#pragma once

#include "win/dialog.h"
#include "win/except.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orv::winapp {

using win::CWnd;

// The program error carried by COrvException.
class COrvException : public win::CException {
public:
    explicit COrvException(int code) : m_code(static_cast<int16_t>(code)) {}
    int16_t m_code;
};
[[noreturn]] void ThrowOrvError(int code);

enum OrvError : int {
    kErrNoGrab = 6001,
    kErrTrackInfo = 6002,
    kErrWriteProtected = 6004,
    kErrVideoLost = 6006,
    kErrSourceTimeout = 6007,
    kErrEscape = 6008,
    kErrNotImage = 6009,
    kErrNotImage2 = 6010,
    kErrMultiGrabMemory = 6011,
    kErrClipboard = 6012,
};

// Where a dialog of w x h goes on a W x H screen: centred across, a third
// down plus 40.
win::POINT CentrePosition(int screenW, int screenH, int w, int h);

// Base of the program's own dialogs: centred on the screen when shown.
class CCentredDialog : public win::CModalDialog {
public:
    using CModalDialog::CModalDialog;

protected:
    bool OnInitDialog() override;
    virtual void Centre();
};

// "No number" for the second number of an alert.
inline constexpr int kNoNumber = -32767;

class CAlertDialog : public CCentredDialog {
public:
    // iconId: 0 none, 32512..32516 the system's, else a program icon.
    CAlertDialog(int templateId, CWnd* owner, int iconId, std::optional<std::string> first = std::nullopt,
                 std::optional<std::string> second = std::nullopt, std::optional<int> firstNumber = std::nullopt,
                 int secondNumber = kNoNumber);
    bool IsAlert() const override { return true; }

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int notifyCode) override;

private:
    int icon_;
    std::optional<std::string> first_, second_;
    std::optional<int> firstNumber_;
    int secondNumber_;
};

// "^" becomes `first`, then (when given) the first "@" becomes `second`;
// at most 160 characters of the text are handled.
std::string SubstitutePlaceholders(const std::string& text, const std::string& first,
                                   const std::optional<std::string>& second);

// The alert family; each returns the id of the button that ended it.
int AlertExclamation(int id, CWnd* owner);
int AlertHand(int id, CWnd* owner);
int AlertAsterisk(int id, CWnd* owner);
int AlertAsteriskText(int id, CWnd* owner, std::optional<std::string> first, std::optional<std::string> second);
int AlertQuestion(int id, CWnd* owner);
int AlertQuestionCount(int id, CWnd* owner, int number);
int RangeAlert(CWnd* control, int minimum, int maximum);

struct Bounds {
    int16_t minimum;
    int16_t maximum;
};
bool CheckIntField(win::CModalDialog& dialog, int controlId, Bounds bounds, int16_t& destination);
bool CheckRealField(win::CModalDialog& dialog, int controlId, Bounds bounds, double& destination);

// The internal-error box: "%s No. %d", caption "KestInternal"; returns.
void ShowInternalErrorBox(const std::string& text);
// Routes the kernel's InternalError hook to the box.
void InstallInternalErrorBox();

// Which alert a caught exception gives; nothing for exceptions that pass on.
enum class ReportTable {
    General,   // the frame's rule (commands, Open, New)
    Digitize,  // as General without the row for cause 2
};
std::optional<int> AlertForException(const win::CException& e, ReportTable table);
// The same for the creation of the disk window (hand icon for 4013, 4014).
std::optional<int> AlertForDiskWindowException(const win::CException& e);
// Shows the alert of the general rule (exclamation icon, owned by the frame)
// for the exception being handled; returns false when it is to pass on.
bool ReportException(const win::CException& e, ReportTable table, CWnd* owner = nullptr);

}  // namespace orv::winapp
