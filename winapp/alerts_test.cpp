/*
 * Tests the alerts, the field checks and the exception tables, mostly by showing dialogs,
 * scripting the button to be pressed and reading the record of what appeared. The AlertTest cases
 * use that record through shown and last, while the two plain TEST cases call functions that need
 * no window. The field checks read from a live dialog, so runCheck opens one, runs the check
 * inside the shown hook and closes it again.
 */
#include "alerts.h"

#include "test_support.h"
#include "win/kernel/shell_hooks.h"
#include "win/res/resource_script.h"

using namespace orv::win;
using namespace orv::winapp;

namespace {

class AlertTest : public orv::winapp::testing::ShellTest {};

// A dialog with one edit control, for the field checks.
res::DialogTemplate fieldTemplate()
{
    res::DialogTemplate t;
    t.id = 9001;
    t.w = 200;
    t.h = 80;
    t.controls.push_back({res::Control::Kind::Edit, 10, 8, 8, 100, 24, ""});
    t.controls.push_back({res::Control::Kind::DefaultButton, 1, 8, 40, 80, 24, "OK"});
    return t;
}

// Runs `check` on the field dialog with `text` in the edit control.
template <class Check>
bool runCheck(const std::string& text, Check check)
{
    bool result = false;
    Automation::instance().setShownHook([&](CModalDialog& d) {
        // A refusal opens alert 202 from inside this hook, and that dialog reaches the hook too;
        // only the field dialog may run the check.
        if (d.TemplateId() != 9001)
            return;
        d.SetDlgItemText(10, text);
        result = check(d);
        // Ends the modal loop, so that DoModal below returns.
        d.EndDialog(IDOK);
    });
    CModalDialog d(fieldTemplate(), nullptr);
    d.DoModal();
    // The hook refers to this function's locals and must not outlive them.
    Automation::instance().setShownHook(nullptr);
    return result;
}

}  // namespace

TEST_F(AlertTest, TextPlaceholderTakesTheDriveLetter)
{
    AlertAsteriskText(4022, nullptr, std::string("C"), std::nullopt);
    ASSERT_EQ(shown(), std::vector<int>{4022});
    EXPECT_TRUE(last().alert);
    EXPECT_EQ(last().texts.at(200), "Disk space is running low on C. Suggested minimum free space is 4M.");
    EXPECT_EQ(last().firstLine, "Disk space is running low on C. Suggested minimum free space is 4M.");
}

TEST_F(AlertTest, CountQuestionReturnsThePressedButton)
{
    // The scripted button id must come back as the result, first 10, then 2 for the same alert.
    answer(2010, 10);
    EXPECT_EQ(AlertQuestionCount(2010, nullptr, 3), 10);
    EXPECT_EQ(last().texts.at(3), "Erase the 3 selected images?");
    answer(2010, 2);
    EXPECT_EQ(AlertQuestionCount(2010, nullptr, 3), 2);
    answer(4005, 2);
    EXPECT_EQ(AlertAsterisk(4005, nullptr), 2);
}

TEST_F(AlertTest, RangeAlertShowsBothBounds)
{
    // Both numbers land in control 3, 8 for '^' and 1500 for '@'.
    RangeAlert(nullptr, 8, 1500);
    EXPECT_EQ(last().id, 202);
    EXPECT_EQ(last().texts.at(3), "The permitted range is from 8 to 1500.");
}

TEST(Placeholders, SubstitutionRules)
{
    EXPECT_EQ(SubstitutePlaceholders("a ^ b @ c ^", "X", std::string("Y")), "a X b Y c ^");
    EXPECT_EQ(SubstitutePlaceholders("a ^ b @", "X", std::nullopt), "a X b @");
    EXPECT_EQ(SubstitutePlaceholders("no marks", "X", std::string("Y")), "no marks");
    // The mark is character 201, past the cut at 160, so it is neither replaced nor kept.
    EXPECT_EQ(SubstitutePlaceholders(std::string(200, 'a') + "^", "X", std::nullopt), std::string(160, 'a'));
}

TEST_F(AlertTest, IntFieldAcceptsOnlyNumbersWithinBounds)
{
    // 8 and 1500 are the bounds themselves and pass; 7 and 1501 lie just outside.
    const std::pair<std::string, bool> cases[] = {
        {"8", true}, {"1500", true}, {"7", false}, {"1501", false}, {"", false}, {"12a", false}, {"-3", false},
    };
    for (const auto& [text, accepted] : cases) {
        // Without the reset, a 202 from an earlier refusal would be counted again in this case.
        Automation::instance().reset();
        Automation::instance().setUnanswered(1);
        int16_t value = -1;
        EXPECT_EQ(runCheck(text, [&](CModalDialog& d) { return CheckIntField(d, 10, {8, 1500}, value); }), accepted)
            << text;
        // A refusal shows the range alert.
        const auto ids = shown();
        EXPECT_EQ(std::count(ids.begin(), ids.end(), 202), accepted ? 0 : 1) << text;
        if (accepted) {
            EXPECT_EQ(value, std::stoi(text));
        }
    }
}

TEST_F(AlertTest, RealFieldBoundsAreExclusive)
{
    struct Case {
        std::string text;
        Bounds bounds;
        bool accepted;
    };
    // A text equal to a bound is refused, "1234567890" already fails for its ten characters, and
    // "-" fails for having no digit.
    const Case cases[] = {
        {"1", {1, 1000}, false},     {"1000", {1, 1000}, false}, {"1.5", {1, 1000}, true},
        {"999.9", {1, 1000}, true},  {"0", {0, 4000}, false},    {"", {0, 4000}, false},
        {"1.2.3", {0, 4000}, false}, {"1234567890", {0, 4000}, false}, {"-", {-5, 5}, false},
        {"-2.5", {-5, 5}, true},
    };
    for (const Case& c : cases) {
        // Starting from -1 proves that the empty text really stores 0.
        double value = -1;
        EXPECT_EQ(runCheck(c.text, [&](CModalDialog& d) { return CheckRealField(d, 10, c.bounds, value); }), c.accepted)
            << c.text;
        if (c.accepted) {
            EXPECT_DOUBLE_EQ(value, std::stod(c.text));
        }
        if (c.text.empty()) {
            EXPECT_EQ(value, 0.0);
        }
    }
}

TEST_F(AlertTest, InternalErrorShowsTheBoxAndReturns)
{
    InstallInternalErrorBox();
    InternalError("VIMF", 60);
    // Removed before the ASSERT, which leaves the function at once when it fails and would keep
    // the hook installed.
    SetInternalErrorHook(nullptr);
    ASSERT_EQ(shown(), std::vector<int>{kMessageBoxId});
    EXPECT_EQ(last().caption, "KestInternal");
    EXPECT_EQ(last().firstLine, "VIMF No. 60");
}

TEST(ExceptionTables, AlertPerExceptionAndTable)
{
    struct Case {
        std::function<void()> raise;
        std::optional<int> general, digitize, diskWindow;
    };
    // Cause 2 is the row that tells General from Digitize. The disk window differs from both for a
    // full disk and for lack of memory, and has no alert for program errors.
    const Case cases[] = {
        {[] { throw CFileException(13); }, 4003, 4003, 4013},
        {[] { throw CFileException(14); }, 3009, 3009, 3009},
        {[] { throw CFileException(2); }, 4027, 3009, 3009},
        {[] { throw CFileException(4); }, 3001, 3001, 3001},
        {[] { throw CFileException(8); }, 3003, 3003, 3003},
        {[] { throw CFileException(5); }, 3009, 3009, 3009},
        {[] { throw CMemoryException(); }, 4004, 4004, 4014},
        {[] { ThrowOrvError(6009); }, 4025, 4025, std::nullopt},
        {[] { ThrowOrvError(6010); }, 4025, 4025, std::nullopt},
        {[] { ThrowOrvError(6002); }, 3010, 3010, std::nullopt},
        {[] { throw CException(); }, std::nullopt, std::nullopt, std::nullopt},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Catching by reference keeps the thrown type visible to the dynamic_casts in the tables;
        // a copy would be sliced to a bare CException.
        try {
            cases[i].raise();
        } catch (const CException& e) {
            EXPECT_EQ(AlertForException(e, ReportTable::General), cases[i].general) << i;
            EXPECT_EQ(AlertForException(e, ReportTable::Digitize), cases[i].digitize) << i;
            EXPECT_EQ(AlertForDiskWindowException(e), cases[i].diskWindow) << i;
        }
    }
}

TEST_F(AlertTest, DialogsAreCentredAThirdDown)
{
    EXPECT_EQ(CentrePosition(640, 480, 200, 100).x, 220);
    EXPECT_EQ(CentrePosition(640, 480, 200, 100).y, 150);
    SetScreen(ScreenSettings{ScreenFormat::TrueColour, 640, 480, 96});
    RECT placed{};
    // The rectangle is taken while the dialog is up, because the alert has already closed when
    // AlertExclamation returns.
    Automation::instance().setShownHook([&](CModalDialog& d) { placed = d.GetWindowRect(); });
    AlertExclamation(3009, nullptr);
    const POINT want = CentrePosition(640, 480, placed.width(), placed.height());
    EXPECT_EQ(placed.left, want.x);
    EXPECT_EQ(placed.top, want.y);
}
