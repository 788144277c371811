// The automation script of orvwin: one command a line.
//
//   command ID              send menu command ID to the main frame
//   answer ID BUTTON        press BUTTON in dialog or alert ID, now or when next shown
//   key KEYS                press keys: "F5", "Ctrl+Z", "CLEAR", "RETURN" (several separated by spaces)
//   click X Y               click at client coordinates of the window on top
//   wait MS                 let MS milliseconds pass
//   screenshot FILE.png     save a picture of the window on top
//   quit                    end the program
//
// Blank lines and lines starting with '#' are ignored.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace orv::orvwin {

struct ScriptStep {
    enum class Kind { Command, Answer, Key, Click, Wait, Screenshot, Quit };
    Kind kind = Kind::Quit;
    int a = 0, b = 0;                  // command id / answer id, button / click x, y / wait ms
    std::vector<std::pair<int, int>> keys;  // virtual key, modifiers
    std::string path;
    int line = 0;
};

class ScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::vector<ScriptStep> ParseScript(const std::string& text, const std::string& origin);

}  // namespace orv::orvwin
