/*
 * Lets scripts and tests operate modal dialogs in place of a user. Requests for a dialog on screen
 * act at once; others are queued by dialog id. When a dialog is shown it is recorded and logged,
 * then the hook, the queued actions, one queued answer and the fallback button follow in that
 * order, stopping as soon as the dialog has ended. dialogEnded then stores the result in the
 * history. Showing dialogs are held as plain pointers, so each must be reported ended before it is
 * destroyed.
 */
#include "automation.h"

#include "dialog.h"
#include "win/res/resource_script.h"

namespace orv::win {

Automation& Automation::instance()
{
    static Automation a;
    return a;
}

void Automation::answer(int id, int button)
{
    // Searched from the newest, so the topmost of several dialogs with one id gets the button. One
    // that has ended but is still listed is skipped.
    for (auto it = showing_.rbegin(); it != showing_.rend(); ++it) {
        if (it->dialog->TemplateId() == id && !it->dialog->IsEnded()) {
            it->dialog->PressButton(button);
            return;
        }
    }
    pending_[id].push_back(button);
}

void Automation::act(int id, ControlAction action)
{
    for (auto it = showing_.rbegin(); it != showing_.rend(); ++it) {
        if (it->dialog->TemplateId() == id && !it->dialog->IsEnded()) {
            apply(*it->dialog, action);
            return;
        }
    }
    actions_[id].push_back(std::move(action));
}

void Automation::apply(CModalDialog& dialog, const ControlAction& action)
{
    switch (action.kind) {
    case ControlAction::Kind::Press: dialog.PressButton(action.control); break;
    case ControlAction::Kind::Type: dialog.TypeText(action.control, action.text); break;
    case ControlAction::Kind::Choose: dialog.ChooseListItem(action.control, action.value); break;
    case ControlAction::Kind::Scroll: dialog.Scroll(action.control, action.code, action.value); break;
    }
}

bool Automation::hasPendingAnswer(int id) const
{
    const auto it = pending_.find(id);
    // Both tests are needed: dialogShown creates an empty list for each id it looks up.
    return it != pending_.end() && !it->second.empty();
}

std::vector<int> Automation::shownIds() const
{
    std::vector<int> ids;
    for (const Shown& s : history_)
        ids.push_back(s.id);
    return ids;
}

void Automation::reset()
{
    pending_.clear();
    actions_.clear();
    history_.clear();
    shownHook_ = nullptr;
    unanswered_.reset();
}

void Automation::dialogShown(CModalDialog& dialog)
{
    Shown s;
    s.id = dialog.TemplateId();
    s.alert = dialog.IsAlert();
    s.caption = dialog.Template().caption.value_or("");
    for (const res::Control& c : dialog.Template().controls) {
        if (c.kind != res::Control::Kind::Text && c.kind != res::Control::Kind::CentredText)
            continue;
        const std::string text = dialog.GetDlgItemText(c.id);
        s.texts[c.id] = text;
        // "Disk full\r\nRetry?" gives "Disk full". Without a line break the search gives npos and
        // substr takes the whole text.
        if (s.firstLine.empty() && !text.empty())
            s.firstLine = text.substr(0, text.find_first_of("\r\n"));
    }
    if (log_) {
        if (s.id == kMessageBoxId)
            log_("box \"" + s.caption + "\": " + s.firstLine);
        else if (s.alert)
            log_("alert " + std::to_string(s.id) + ": " + s.firstLine);
        else
            log_("dialog " + std::to_string(s.id));
    }
    history_.push_back(s);
    // Keeps an index, not a pointer, because the history may move in memory when a nested dialog
    // is added.
    showing_.push_back({&dialog, history_.size() - 1});
    // The dialog is already listed as showing, so a hook that calls answer() presses the button
    // directly.
    if (shownHook_)
        shownHook_(dialog);
    if (const auto queued = actions_.find(s.id); queued != actions_.end()) {
        // Taken out of the map before any is applied, since an action may open a further dialog
        // that comes through here and changes the map.
        const std::vector<ControlAction> todo = std::move(queued->second);
        actions_.erase(queued);
        for (const ControlAction& action : todo)
            if (!dialog.IsEnded())
                apply(dialog, action);
    }
    auto& answers = pending_[s.id];
    if (!dialog.IsEnded() && !answers.empty()) {
        const int button = answers.front();
        // Removed before the press, so that a dialog with the same id opened by it takes the next
        // answer, not this one again.
        answers.erase(answers.begin());
        dialog.PressButton(button);
    }
    // Also reached when a queued answer did not end the dialog, for instance by pressing a check
    // box.
    if (!dialog.IsEnded() && unanswered_)
        dialog.PressButton(*unanswered_);
    // The press gave the dialog's own handling a chance; if it is still open, it is ended outright
    // so that nothing waits for a user.
    if (!dialog.IsEnded() && unanswered_)
        dialog.EndDialog(*unanswered_);
}

void Automation::dialogEnded(CModalDialog& dialog, int result)
{
    for (auto it = showing_.begin(); it != showing_.end(); ++it) {
        if (it->dialog == &dialog) {
            // Fills in the entry made when this dialog was shown, even if others were shown since.
            history_[it->historyIndex].result = result;
            showing_.erase(it);
            return;
        }
    }
}

}  // namespace orv::win
