/*
 * Checks ParseScript without starting the program. One test feeds a script with each command and
 * compares the resulting steps; the other feeds broken scripts and compares the complete error
 * text.
 */
#include "script.h"

#include "win/res/vkeys.h"
#include "win/res/resource_script.h"

#include <gtest/gtest.h>

using namespace orv::orvwin;
using Kind = ScriptStep::Kind;

TEST(Script, ParsesEveryCommand)
{
    const auto steps = ParseScript("# start\n"
                                   "answer 210 2\n"
                                   "\n"
                                   "key CLEAR Ctrl+Z F5\n"
                                   "command 160\n"
                                   "click 10 20\n"
                                   "wait 1500\n"
                                   "screenshot out.png\n"
                                   "quit\n",
                                   "s.txt");
    ASSERT_EQ(steps.size(), 7u);
    EXPECT_EQ(steps[0].kind, Kind::Answer);
    EXPECT_EQ(steps[0].a, 210);
    EXPECT_EQ(steps[0].b, 2);
    EXPECT_EQ(steps[0].line, 2);
    EXPECT_EQ(steps[1].kind, Kind::Key);
    // Key names, modifiers and plain letters are covered in one step. F5 is written as VK_F1 + 4
    // because the function keys have consecutive codes.
    EXPECT_EQ(steps[1].keys, (std::vector<std::pair<int, int>>{
                                 {orv::win::VK_CLEAR, 0}, {'Z', orv::win::res::kAccelCtrl}, {orv::win::VK_F1 + 4, 0}}));
    EXPECT_EQ(steps[2].kind, Kind::Command);
    EXPECT_EQ(steps[2].a, 160);
    EXPECT_EQ(steps[3].kind, Kind::Click);
    EXPECT_EQ(steps[3].b, 20);
    EXPECT_EQ(steps[4].a, 1500);
    EXPECT_EQ(steps[5].path, "out.png");
    EXPECT_EQ(steps[6].kind, Kind::Quit);
}

TEST(Script, ErrorsNameTheLine)
{
    const std::pair<std::string, std::string> cases[] = {
        {"command\n", "s.txt:1: command takes 1 argument"},
        {"answer 210\n", "s.txt:1: answer takes 2 arguments"},
        {"\nkey F99\n", "s.txt:2: unknown key F99"},
        {"key Meta+A\n", "s.txt:1: unknown modifier Meta"},
        {"wait -5\n", "s.txt:1: wait takes milliseconds >= 0"},
        {"click 1 y\n", "s.txt:1: not a number: y"},
        {"dance\n", "s.txt:1: unknown command dance"},
        {"quit now\n", "s.txt:1: quit takes 0 arguments"},
    };
    for (const auto& [text, expected] : cases) {
        try {
            ParseScript(text, "s.txt");
            // Reached only when nothing was thrown. ADD_FAILURE records the failure without
            // stopping, so the remaining cases still run.
            ADD_FAILURE() << "no error for " << text;
        } catch (const ScriptError& e) {
            EXPECT_EQ(std::string(e.what()), expected);
        }
    }
}
