/*
 * Turns the text of a script into a list of steps. ParseScript splits each line into words, checks
 * the argument count, and lets number() and key() convert the words. The first mistake throws a
 * ScriptError that begins with origin and line number, so a caller gets either the whole script or
 * none of it.
 */
#include "script.h"

#include "win/res/resource_script.h"

#include <charconv>
#include <sstream>

namespace orv::orvwin {

namespace {

// The whole word has to be a decimal int. "-5" passes, while "12x", "+5" and a value too large for
// int are refused.
int number(const std::string& word, const std::string& where)
{
    int v = 0;
    const auto [p, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
    if (ec != std::errc() || p != word.data() + word.size())
        throw ScriptError(where + ": not a number: " + word);
    return v;
}

std::pair<int, int> key(const std::string& text, const std::string& where)
{
    int mods = 0;
    std::string rest = text;
    // Strips one modifier per turn: "Ctrl+Shift+Z" becomes "Shift+Z", then "Z". A '+' at the very
    // end is not a separator, so "Ctrl++" leaves "+" to be looked up as the key name.
    for (size_t plus; (plus = rest.find('+')) != std::string::npos && plus + 1 < rest.size();) {
        const std::string m = rest.substr(0, plus);
        if (m == "Ctrl")
            mods |= win::res::kAccelCtrl;
        else if (m == "Shift")
            mods |= win::res::kAccelShift;
        else
            throw ScriptError(where + ": unknown modifier " + m);
        rest = rest.substr(plus + 1);
    }
    const auto vk = win::res::virtualKeyByName(rest);
    if (!vk)
        throw ScriptError(where + ": unknown key " + rest);
    return {*vk, mods};
}

}  // namespace

std::vector<ScriptStep> ParseScript(const std::string& text, const std::string& origin)
{
    std::vector<ScriptStep> steps;
    std::istringstream in(text);
    std::string line;
    // n counts blank and comment lines too, so messages and ScriptStep::line match the line
    // numbers of the file.
    for (int n = 1; std::getline(in, line); ++n) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string s; words >> s;)
            w.push_back(s);
        // Words are never empty, so w[0][0] exists once w has an entry. A '#' after leading blanks
        // starts a comment as well.
        if (w.empty() || w[0][0] == '#')
            continue;
        const std::string where = origin + ":" + std::to_string(n);
        ScriptStep s;
        s.line = n;
        // The count leaves out the command word itself: "click 10 20" is three words and two
        // arguments.
        const auto args = [&](size_t count) {
            if (w.size() != count + 1)
                throw ScriptError(where + ": " + w[0] + " takes " + std::to_string(count) + " argument" +
                                  (count == 1 ? "" : "s"));
        };
        if (w[0] == "command") {
            args(1);
            s.kind = ScriptStep::Kind::Command;
            s.a = number(w[1], where);
        } else if (w[0] == "answer") {
            args(2);
            s.kind = ScriptStep::Kind::Answer;
            s.a = number(w[1], where);
            s.b = number(w[2], where);
        } else if (w[0] == "key") {
            if (w.size() < 2)
                throw ScriptError(where + ": key needs at least one key");
            s.kind = ScriptStep::Kind::Key;
            // The keys of one line stay together in one step, in the order written, and are all
            // pressed in the same tick.
            for (size_t i = 1; i < w.size(); ++i)
                s.keys.push_back(key(w[i], where));
        } else if (w[0] == "click") {
            args(2);
            s.kind = ScriptStep::Kind::Click;
            s.a = number(w[1], where);
            s.b = number(w[2], where);
        } else if (w[0] == "wait") {
            args(1);
            s.kind = ScriptStep::Kind::Wait;
            s.a = number(w[1], where);
            // The runner uses this value as a timer interval and casts it to an unsigned type,
            // where -5 would become a wait of more than four billion milliseconds.
            if (s.a < 0)
                throw ScriptError(where + ": wait takes milliseconds >= 0");
        } else if (w[0] == "screenshot") {
            args(1);
            s.kind = ScriptStep::Kind::Screenshot;
            // Lines are split at whitespace, so a path containing a space counts as two arguments
            // and is refused.
            s.path = w[1];
        } else if (w[0] == "quit") {
            args(0);
            s.kind = ScriptStep::Kind::Quit;
        } else {
            throw ScriptError(where + ": unknown command " + w[0]);
        }
        steps.push_back(std::move(s));
    }
    return steps;
}

}  // namespace orv::orvwin
