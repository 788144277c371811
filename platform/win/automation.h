// The automation seam of the layer: every modal dialog, alert and message
// box announces itself here when it is shown. Scripts and tests answer them
// (now, or the next time that dialog id is shown), watch what was shown,
// and can have unanswered dialogs end at once instead of waiting for a user.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orv::win {

class CModalDialog;

// Message boxes announce themselves under this id.
inline constexpr int kMessageBoxId = 0;

class Automation {
public:
    static Automation& instance();

    struct Shown {
        int id = 0;
        bool alert = false;
        std::string caption;
        std::string firstLine;          // first line of the first non-empty text
        std::map<int, std::string> texts;  // control id -> text, as shown
        int result = -1;                // button that ended it (-1 while showing)
    };

    // Presses `button` in dialog `id` if it is showing now, otherwise the
    // next time it is shown. Answers for one id are used in order.
    void answer(int id, int button);

    // What a script does to one control before it answers: press a button
    // (radio buttons and check boxes included), type a text (CR LF between
    // the lines of a multi-line edit), pick a list item, or work a scroll
    // bar (an SB_ code; `value` is the thumb's position).
    struct ControlAction {
        enum class Kind { Press, Type, Choose, Scroll };
        Kind kind = Kind::Press;
        int control = 0;
        std::string text;  // Type
        int code = 0;      // Scroll
        int value = 0;     // Choose: the item; Scroll: the thumb
    };
    // Applies `action` to dialog `id` if it is showing now, otherwise the
    // next time it is shown, in order and before that showing's answer.
    void act(int id, ControlAction action);
    // Called for every shown dialog after its initialization, before any
    // answer is applied (tests fill in controls here).
    using ShownHook = std::function<void(CModalDialog&)>;
    void setShownHook(ShownHook hook) { shownHook_ = std::move(hook); }
    // Receives "alert N: text" and "dialog N" lines.
    void setLog(std::function<void(const std::string&)> log) { log_ = std::move(log); }
    // When set, a dialog shown without a pending answer ends at once with
    // this button (tests use it so that nothing waits for a user).
    void setUnanswered(std::optional<int> button) { unanswered_ = button; }

    const std::vector<Shown>& history() const { return history_; }
    std::vector<int> shownIds() const;
    void reset();

    CModalDialog* topDialog() const { return showing_.empty() ? nullptr : showing_.back().dialog; }
    bool hasPendingAnswer(int id) const;

    // For CModalDialog.
    void dialogShown(CModalDialog& dialog);
    void dialogEnded(CModalDialog& dialog, int result);

private:
    struct Showing {
        CModalDialog* dialog;
        size_t historyIndex;
    };
    static void apply(CModalDialog& dialog, const ControlAction& action);
    std::map<int, std::vector<int>> pending_;
    std::map<int, std::vector<ControlAction>> actions_;
    std::vector<Shown> history_;
    std::vector<Showing> showing_;
    ShownHook shownHook_;
    std::function<void(const std::string&)> log_;
    std::optional<int> unanswered_;
};

}  // namespace orv::win

namespace orv::win {

// What a script does on the screen, as a user would: a key press (virtual
// key and kAccel* modifiers) to the dialog on top or else to the main
// window, a click at client coordinates of the window on top, a picture of
// the window on top.
void ScriptKey(int virtualKey, int modifiers);
bool ScriptClick(int x, int y);
bool ScriptScreenshot(const std::string& path);
// Ends every dialog that is showing with IDCANCEL (for "quit").
void EndAllDialogs();
// Uses icon resource `iconId` for the program's windows.
void SetApplicationIcon(int iconId);

}  // namespace orv::win
