// Dialog controls: radio button groups, scroll bars, multi-line edits and
// owner-drawn controls, driven as scripts do and through the host widgets.
#include "win/app.h"
#include "win/automation.h"
#include "win/dialog.h"
#include "win/gdi_dc.h"
#include "win/res/resource_script.h"

#include <QApplication>
#include <QDialog>
#include <QRadioButton>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace orv::win;

namespace {

// Parses a resource script and returns its first dialog, so each text should hold just one. The
// result is a copy because the resource set ends with this function.
res::DialogTemplate templateOf(const char* text)
{
    res::ResourceSet set;
    set.parse(text, "controls.rc");
    return set.dialogs().begin()->second;
}

// Records what the controls send and moves scroll bars as the editing
// dialogs do: 1 a line, 8 a page, the thumb where it is dragged.
class TestDialog : public CModalDialog {
public:
    // The base class copies the template, so a temporary from templateOf may be passed.
    explicit TestDialog(const res::DialogTemplate& t) : CModalDialog(t, nullptr) {}
    std::vector<std::pair<int, int>> commands;  // id, code
    std::vector<std::pair<int, int>> scrolls;   // id, code
    // Runs parallel to scrolls: one entry for each, true when it came through OnVScroll.
    std::vector<bool> vertical;
    // Runs inside OnInitDialog, when the host controls exist. The same calls made before DoModal
    // would find no controls and do nothing.
    std::function<void()> init;
    std::function<void(int)> onCommand;
    COLORREF fill = RGB(255, 0, 0);

protected:
    bool OnInitDialog() override
    {
        if (init)
            init();
        return true;
    }
    bool OnCommand(int id, int code) override
    {
        // Recorded before the base class acts, so the OK or Cancel that ends the dialog is in the
        // list as well.
        commands.emplace_back(id, code);
        // The callback runs ahead of the base class too, while the controls can still be read.
        if (onCommand)
            onCommand(id);
        return CModalDialog::OnCommand(id, code);
    }
    void OnHScroll(int code, int pos, int id) override { move(code, pos, id, false); }
    void OnVScroll(int code, int pos, int id) override { move(code, pos, id, true); }
    bool OnDrawItem(const DRAWITEMSTRUCT& item) override
    {
        // Returning false makes the dialog drop the picture, so this control has no pixels to read
        // back.
        if (item.CtlID == 31)
            return false;  // keeps its bitmap
        item.hDC->FillRect(item.rcItem, CBrush(fill));
        // The frame is one pixel wide, or two with the focus, so the pixel at (1, 1) tells the two
        // states apart.
        const int frame = item.itemState & ODS_FOCUS ? 2 : 1;
        for (int i = 0; i < frame; ++i) {
            const RECT r{i, i, item.rcItem.right - i, item.rcItem.bottom - i};
            item.hDC->FrameRect(r, CBrush(RGB(0, 0, 0)));
        }
        return true;
    }

private:
    // Does the part a real dialog has to do: the scroll bar reports a code, and the position
    // changes by the SetScrollPos call here.
    void move(int code, int pos, int id, bool isVertical)
    {
        scrolls.emplace_back(id, code);
        vertical.push_back(isVertical);
        int p = GetScrollPos(id);
        switch (code) {
        case SB_LINEUP: p -= 1; break;
        case SB_LINEDOWN: p += 1; break;
        case SB_PAGEUP: p -= 8; break;
        case SB_PAGEDOWN: p += 8; break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: p = pos; break;
        // Codes such as SB_ENDSCROLL are recorded but leave the thumb alone.
        default: return;
        }
        // The limits match the 0 to 255 range the tests set: a page up from 3 gives -5 and ends at
        // 0.
        SetScrollPos(id, std::clamp(p, 0, 255));
    }
};

class ControlsTest : public ::testing::Test {
protected:
    ControlsTest()
    {
        EnsureHostApplication();
        // Dialogs of earlier tests go, so that host() finds this test's.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Automation::instance().reset();
        // A dialog without a scripted answer is cancelled, so DoModal returns after the hook; this
        // is the IDCANCEL at the end of the expected command lists.
        Automation::instance().setUnanswered(IDCANCEL);
    }
    // The automation object is shared by the whole process, so hooks and answers must not reach
    // the next test.
    ~ControlsTest() override { Automation::instance().reset(); }
    // The function runs inside DoModal, after OnInitDialog, while the controls exist. What it
    // reads has to be saved in locals and checked after DoModal.
    void Drive(std::function<void(CModalDialog&)> f) { Automation::instance().setShownHook(std::move(f)); }

    // The host widget of control `id` in the dialog on the screen.
    template <class W>
    static W* host(int id)
    {
        // Searches by the object name that the dialog gives its widgets. It returns the first
        // match of type W among the top-level dialogs, which is why leftovers of earlier tests
        // would mislead it.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(top))
                if (auto* w = d->findChild<W*>(QString("control%1").arg(id)))
                    return w;
        return nullptr;
    }
};

// Three groups: 10 and 11, then 12 and 13 because of the group mark, then 15 alone, since the
// check box breaks the run.
const char* const kRadios = R"(DIALOG 1 300 200
  RADIO 10 0 0 80 20 "&A"
  RADIO 11 0 20 80 20 "&B"
  RADIO 12 0 40 80 20 "&C" group
  RADIO 13 0 60 80 20 "&D"
  CHECKBOX 14 0 80 80 20 "&E"
  RADIO 15 0 100 80 20 "&F"
END
)";

TEST_F(ControlsTest, RadioButtonsCheckThemselvesWithinTheirGroup)
{
    TestDialog dlg(templateOf(kRadios));
    // Checks one button in each group, so that a click that spills into a neighbouring group
    // shows.
    dlg.init = [&] {
        dlg.CheckRadioButton(10, 11, 10);
        dlg.CheckRadioButton(12, 13, 12);
        dlg.CheckDlgButton(15, BST_CHECKED);
    };
    std::vector<int> after;
    auto state = [&](CModalDialog& d) {
        std::vector<int> s;
        // The state vectors below list the buttons in this order.
        for (int id : {10, 11, 12, 13, 14, 15})
            s.push_back(d.IsDlgButtonChecked(id));
        return s;
    };
    std::vector<int> clicked, twice, disabled;
    Drive([&](CModalDialog& d) {
        d.PressButton(11);
        clicked = state(d);
        d.PressButton(11);  // a checked radio button stays checked
        twice = state(d);
        d.EnableDlgItem(13, false);
        d.PressButton(13);  // disabled: nothing
        disabled = state(d);
        d.PressButton(14);  // the check box ends the group: F stays checked
        after = state(d);
    });
    dlg.DoModal();
    // Pressing 11 clears 10 in its own group; 12 and 15 keep their marks.
    EXPECT_EQ(clicked, (std::vector<int>{0, 1, 1, 0, 0, 1}));
    EXPECT_EQ(twice, clicked);
    EXPECT_EQ(disabled, clicked);
    EXPECT_EQ(after, (std::vector<int>{0, 1, 1, 0, 1, 1}));
    // The second press of 11 still notifies although nothing changed, while the disabled 13 sends
    // nothing.
    EXPECT_EQ(dlg.commands, (std::vector<std::pair<int, int>>{{11, BN_CLICKED}, {11, BN_CLICKED}, {14, BN_CLICKED},
                                                              {IDCANCEL, BN_CLICKED}}));
}

TEST_F(ControlsTest, ClickingTheHostRadioButtonFollowsTheGroup)
{
    TestDialog dlg(templateOf(kRadios));
    dlg.init = [&] { dlg.CheckRadioButton(10, 11, 11); };
    std::vector<int> states;
    Drive([&](CModalDialog& d) {
        QRadioButton* b = host<QRadioButton>(11);
        ASSERT_NE(b, nullptr);
        // With Qt's own exclusivity off, this click first unchecks the button; the dialog's
        // handler has to check it again.
        b->click();  // clicking the checked one keeps it checked
        host<QRadioButton>(10)->click();
        states = {d.IsDlgButtonChecked(10), d.IsDlgButtonChecked(11)};
    });
    dlg.DoModal();
    EXPECT_EQ(states, (std::vector<int>{1, 0}));
    // At least two, because the closing IDCANCEL follows the clicks.
    ASSERT_GE(dlg.commands.size(), 2u);
    EXPECT_EQ(dlg.commands[0], (std::pair{11, BN_CLICKED}));
    EXPECT_EQ(dlg.commands[1], (std::pair{10, BN_CLICKED}));
}

// The first bar is wider than tall and so horizontal; the second is taller than wide and so
// vertical.
const char* const kScrollBars = R"(DIALOG 2 300 200
  SCROLLBAR 20 0 0 200 16
  SCROLLBAR 21 250 0 16 150
END
)";

TEST_F(ControlsTest, ScrollBarsNotifyAndTheDialogMovesTheThumb)
{
    TestDialog dlg(templateOf(kScrollBars));
    dlg.init = [&] {
        dlg.SetScrollRange(20, 0, 255);
        dlg.SetScrollRange(21, 0, 255);
        dlg.SetScrollPos(20, 100);
    };
    struct Step {
        int code, thumb, expected;
    };
    // Each step starts where the previous one ended, beginning at 100. The thumb value matters for
    // the two thumb codes; 999 is cut to the range maximum of 255.
    const Step steps[] = {
        {SB_LINEDOWN, 0, 101}, {SB_LINEUP, 0, 100},      {SB_PAGEDOWN, 0, 108},      {SB_PAGEUP, 0, 100},
        {SB_THUMBTRACK, 40, 40}, {SB_THUMBPOSITION, 3, 3}, {SB_PAGEUP, 0, 0},        {SB_THUMBTRACK, 999, 255},
        {SB_LINEDOWN, 0, 255},   {SB_ENDSCROLL, 0, 255},
    };
    std::vector<int> positions, hostSteps;
    int lo = -1, hi = -1, previous = -1;
    Drive([&](CModalDialog& d) {
        d.GetScrollRange(20, lo, hi);
        for (const Step& s : steps) {
            d.Scroll(20, s.code, s.thumb);
            positions.push_back(d.GetScrollPos(20));
        }
        // SetScrollPos returns the position before the call, 255 after the last step.
        previous = d.SetScrollPos(20, 300);  // kept within the range
        positions.push_back(d.GetScrollPos(20));
        // The host bar's own steps are the dialog's to make.
        QScrollBar* bar = host<QScrollBar>(21);
        ASSERT_NE(bar, nullptr);
        // The host bar's own page step is 1, so reaching 8 shows that the dialog and not the
        // widget made the move.
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        hostSteps.push_back(d.GetScrollPos(21));
        bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        hostSteps.push_back(d.GetScrollPos(21));
        d.EnableDlgItem(21, false);
        // A disabled bar ignores the scripted line down, so the position stays at 9.
        d.Scroll(21, SB_LINEDOWN);
        hostSteps.push_back(d.GetScrollPos(21));
    });
    dlg.DoModal();
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 255);
    std::vector<int> expected;
    for (const Step& s : steps)
        expected.push_back(s.expected);
    expected.push_back(255);
    EXPECT_EQ(positions, expected);
    EXPECT_EQ(previous, 255);
    EXPECT_EQ(hostSteps, (std::vector<int>{8, 9, 9}));
    // Ten scripted steps and two from the host bar. SetScrollPos and the disabled bar add no
    // entry.
    ASSERT_EQ(dlg.scrolls.size(), std::size(steps) + 2);
    EXPECT_EQ(dlg.scrolls[std::size(steps)], (std::pair{21, SB_PAGEDOWN}));
    EXPECT_FALSE(dlg.vertical.front());
    EXPECT_TRUE(dlg.vertical.back());
}

TEST_F(ControlsTest, MultiLineEditKeepsCrLfLines)
{
    TestDialog dlg(templateOf(R"(DIALOG 3 300 200
  MEDIT 30 0 0 200 100 "first\r\nsecond"
  EDIT 31 0 120 100 24
END
)"));
    std::string initial, mixed, limited, shortLine;
    Drive([&](CModalDialog& d) {
        initial = d.GetDlgItemText(30);
        // Mixes CR LF, a lone CR and a lone LF; all three must come back as CR LF.
        d.SetDlgItemText(30, "a\r\nb\rc\nd\r\n");
        mixed = d.GetDlgItemText(30);
        d.TypeText(30, "typed\r\n");
        d.LimitDlgItemText(30, 4);
        // Held inside as "ab", one line feed and "cd", five characters, of which the limit keeps
        // four.
        d.TypeText(30, "ab\r\ncd");
        limited = d.GetDlgItemText(30);
        d.LimitDlgItemText(31, 3);
        d.TypeText(31, "12345");
        shortLine = d.GetDlgItemText(31);
    });
    dlg.DoModal();
    EXPECT_EQ(initial, "first\r\nsecond");
    EXPECT_EQ(mixed, "a\r\nb\r\nc\r\nd\r\n");
    EXPECT_EQ(limited, "ab\r\nc");  // the line break counts as one character
    EXPECT_EQ(shortLine, "123");
    // Only typing notifies, once per change.
    EXPECT_EQ(dlg.commands, (std::vector<std::pair<int, int>>{{30, EN_CHANGE}, {30, EN_CHANGE}, {31, EN_CHANGE},
                                                              {IDCANCEL, BN_CLICKED}}));
}

TEST_F(ControlsTest, OwnerDrawnControlsPaintThroughTheDeviceContext)
{
    TestDialog dlg(templateOf(R"(DIALOG 4 300 200
  USER 30 0 0 40 20
  OWNERBUTTON 31 50 0 40 20
  OWNERBUTTON 32 100 0 40 20
END
)"));
    // Kept starts at 1 so that the 0 expected later proves the pixel was read.
    COLORREF centre = 0, frame1 = 0, inner = 0, focusedInner = 0, unfocusedInner = 0, recoloured = 0, kept = 1;
    Drive([&](CModalDialog& d) {
        centre = d.DlgItemPixel(30, 20, 10);
        frame1 = d.DlgItemPixel(30, 0, 0);
        inner = d.DlgItemPixel(30, 1, 1);
        // Moving the focus is enough to repaint: 30 is drawn again when it gains the focus and
        // once more when 32 takes it.
        d.SetFocusTo(30);
        focusedInner = d.DlgItemPixel(30, 1, 1);
        d.SetFocusTo(32);
        unfocusedInner = d.DlgItemPixel(30, 1, 1);
        // The new fill shows after an explicit redraw, since the dialog keeps the last picture.
        dlg.fill = RGB(0, 0, 255);
        d.RedrawDlgItem(32);
        recoloured = d.DlgItemPixel(32, 20, 10);
        kept = d.DlgItemPixel(31, 20, 10);
    });
    dlg.DoModal();
    EXPECT_EQ(centre, ScreenColour(RGB(255, 0, 0)));
    EXPECT_EQ(frame1, RGB(0, 0, 0));
    EXPECT_EQ(inner, ScreenColour(RGB(255, 0, 0)));
    EXPECT_EQ(focusedInner, RGB(0, 0, 0));  // frame of 2 while focused
    EXPECT_EQ(unfocusedInner, ScreenColour(RGB(255, 0, 0)));
    EXPECT_EQ(recoloured, ScreenColour(RGB(0, 0, 255)));
    EXPECT_EQ(kept, 0u);  // not painted by the dialog
}

TEST_F(ControlsTest, ScriptedActionsWorkTheControlsBeforeTheAnswer)
{
    TestDialog dlg(templateOf(R"(DIALOG 7 300 200
  RADIO 10 0 0 80 20 "&A"
  RADIO 11 0 20 80 20 "&B"
  SCROLLBAR 20 0 40 200 16
  MEDIT 30 0 60 200 60
  DEFBUTTON 1 0 150 80 24 "OK"
END
)"));
    dlg.init = [&] {
        dlg.SetScrollRange(20, 0, 255);
        dlg.CheckRadioButton(10, 11, 10);
    };
    using Action = Automation::ControlAction;
    Automation& a = Automation::instance();
    // Actions are queued by dialog id and run in the order given: the thumb goes to 77, then one
    // line down makes 78.
    a.act(7, Action{Action::Kind::Press, 11, {}, 0, 0});
    a.act(7, Action{Action::Kind::Scroll, 20, {}, SB_THUMBPOSITION, 77});
    a.act(7, Action{Action::Kind::Scroll, 20, {}, SB_LINEDOWN, 0});
    a.act(7, Action{Action::Kind::Type, 30, "one\r\ntwo", 0, 0});
    // Addressed to dialog 8; had it been applied here, button 10 would be checked instead of 11.
    a.act(8, Action{Action::Kind::Press, 10, {}, 0, 0});  // another dialog's
    a.answer(7, IDOK);
    std::vector<int> radios;
    int pos = -1;
    std::string text;
    // The values are read while OK is being handled, because the controls are gone once DoModal
    // has returned.
    dlg.onCommand = [&](int id) {
        if (id != IDOK)
            return;
        radios = {dlg.IsDlgButtonChecked(10), dlg.IsDlgButtonChecked(11)};
        pos = dlg.GetScrollPos(20);
        text = dlg.GetDlgItemText(30);
    };
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(radios, (std::vector<int>{0, 1}));
    EXPECT_EQ(pos, 78);
    EXPECT_EQ(text, "one\r\ntwo");
    // Actions are used up by their showing.
    TestDialog again(templateOf("DIALOG 7 100 100\n  RADIO 10 0 0 80 20 \"&A\"\n  RADIO 11 0 20 80 20 \"&B\"\nEND\n"));
    again.DoModal();
    EXPECT_EQ(again.commands, (std::vector<std::pair<int, int>>{{IDCANCEL, BN_CLICKED}}));
}

}  // namespace
