/*
 * Runs the edit dialogs modally without a user. A test builds settings and a model, hands Drive a
 * hook, then calls DoModal; the hook acts as the user while the dialog is up, and notes texts,
 * check marks, scroll positions and pixels in locals captured by reference. Once DoModal has
 * returned, the test compares those notes, the alerts and the stored settings with what it
 * expects. The hook therefore has to be set before DoModal, and it must press a button that ends
 * the dialog.
 */
#include "imaging/edit_dialogs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "imaging/dialog_test_support.h"
#include "imaging/operation_test_support.h"
#include "win/app.h"
#include "win/automation.h"
#include "win/gdi_dc.h"
#include "win/winbase.h"

namespace orv::imaging {
namespace {

using ::testing::ElementsAre;
using win::Automation;
using win::CModalDialog;
using win::IDCANCEL;
using win::IDOK;

using test::RecordingAlerts;

// The colour a swatch of `c` shows on the screen.
win::COLORREF Shown(Rgb c) { return win::ScreenColour(win::RGB(c.r, c.g, c.b)); }

// Shared base of the dialog tests. The automation object is reached through one shared instance,
// so it is reset on both sides of a test to keep a hook or setting from leaking into the next.
class DialogTest : public test::OperationTest {
protected:
    DialogTest() {
        win::EnsureHostApplication();
        Automation::instance().reset();
        Automation::instance().setUnanswered(IDCANCEL);
    }
    // The locals that a hook captured by reference are already gone when the fixture is destroyed,
    // so the hook must not stay behind in the shared instance.
    ~DialogTest() override { Automation::instance().reset(); }
    // Sets the hook for the next DoModal. A test that shows two dialogs calls this again before
    // the second.
    void Drive(std::function<void(CModalDialog&)> f) { Automation::instance().setShownHook(std::move(f)); }
    // Stands in for the message boxes: a refused number adds its (lowest, highest) pair to
    // `ranges`, and other alerts go to `alerts`.
    RecordingAlerts alerts;
};

// Accepts with a fixed answer, and changes the first custom colour as well, so a test can tell
// that both results travel back to the caller.
struct FakeChooser : ColourChooser {
    bool Choose(Rgb& c, std::array<Rgb, 16>& custom) override {
        c = {10, 20, 30};
        custom[0] = {1, 2, 3};
        return true;
    }
};

// One pass through the resize dialog: swatch, dependent radio buttons, then a refused and an
// accepted width. The notes taken in the hook are checked only after the dialog has closed.
TEST_F(DialogTest, ResizeChecksTheSizeAndKeepsTheDialogOpen) {
    ResizeSettings stored;
    stored.border = {200, 0, 0};
    ResizeDialogModel model(stored, 320, 240, false);
    std::array<Rgb, 16> custom{};
    FakeChooser chooser;
    bool stillOpen = false;
    std::string widthLabel;
    std::vector<int> radios;
    std::vector<win::COLORREF> border;
    Drive([&](CModalDialog& d) {
        widthLabel = d.GetDlgItemText(109);
        border.push_back(d.DlgItemPixel(108, 30, 13));
        // Pixel (1, 1) lies inside the focus frame, so it turns black, while (30, 13) is far
        // enough in to show the swatch colour itself.
        d.SetFocusTo(108);
        border.push_back(d.DlgItemPixel(108, 1, 1));  // the focus frame is 2 pixels
        d.PressButton(108);
        border.push_back(d.DlgItemPixel(108, 30, 13));
        d.PressButton(105);  // disabled until Place is chosen
        EXPECT_EQ(d.IsDlgButtonChecked(105), 1);
        EXPECT_EQ(d.IsDlgButtonChecked(106), 0);
        d.PressButton(104);  // Place
        d.PressButton(106);  // Top left
        for (int id : {103, 104, 105, 106, 111, 112}) radios.push_back(d.IsDlgButtonChecked(id));
        // 7 is one below the lowest size, 8, so the first OK raises the range alert and must leave
        // the dialog running.
        d.TypeText(113, "7");
        d.TypeText(114, "100");
        d.PressButton(IDOK);
        stillOpen = !d.IsEnded();
        // 1500 is the highest size and is itself allowed, so this OK ends the dialog without a
        // second alert.
        d.TypeText(113, "1500");
        d.PressButton(IDOK);
    });
    // The braces carry the colour chooser, the custom colours, whether swatches are shown in grey,
    // and a check that can stop the chooser from opening; the fill test below uses the last two.
    CResizeDialog dlg(model, false, 320, 240, alerts, {&chooser, &custom, false, {}});
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(widthLabel, "Width 320 pixels");
    EXPECT_THAT(radios, ElementsAre(0, 1, 0, 1, 0, 1));
    EXPECT_THAT(border, ElementsAre(Shown({200, 0, 0}), win::RGB(0, 0, 0), Shown({10, 20, 30})));
    EXPECT_EQ(model.Result().border, (Rgb{10, 20, 30}));
    EXPECT_TRUE(stillOpen);
    EXPECT_THAT(alerts.ranges, ElementsAre(std::pair{8, 1500}));
    EXPECT_EQ(model.Result().width, 1500);
    EXPECT_EQ(model.Result().height, 100);
    EXPECT_EQ(model.Result().mode, ResizeMode::PlaceTopLeft);
}

// The recording variant leaves out the size fields, so no range alert can arise and the placement
// is what the user decides.
TEST_F(DialogTest, RecordingVariantChoosesPlacementOnly) {
    ResizeDialogModel model(ResizeSettings{}, 320, 240, true);
    bool hasSizeGroup = true;
    std::string note;
    Drive([&](CModalDialog& d) {
        hasSizeGroup = d.HasDlgItem(113) || d.HasDlgItem(111);
        note = d.GetDlgItemText(120);
        d.PressButton(104);
        d.PressButton(106);
        // The placement buttons exclude each other, so the last press wins over 106. It takes
        // effect because 104 was pressed first.
        d.PressButton(105);  // Centre after all
        d.PressButton(IDOK);
    });
    // An empty colour context is enough here, since the hook never presses the swatch.
    CResizeDialog dlg(model, true, 320, 240, alerts, {});
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_FALSE(hasSizeGroup);
    EXPECT_EQ(note, "This image will have to be resized before it can be recorded on VF disk.");
    EXPECT_EQ(model.Result().mode, ResizeMode::PlaceCentre);
    EXPECT_TRUE(model.Result().recordingSize);
    EXPECT_TRUE(alerts.ranges.empty());
}

// Tries both sides of the size limits: 1501 is one too many and keeps the dialog open, then 8, the
// lowest size, is accepted in the same run.
TEST_F(DialogTest, NewChecksTheSize) {
    NewDialogModel model(NewImageSettings{});
    Drive([&](CModalDialog& d) {
        EXPECT_EQ(d.IsDlgButtonChecked(103), 1);
        d.PressButton(104);
        d.PressButton(110);
        // 104 and 110 were pressed, and each clears its partner in its own group: 103 in the
        // first, 109 in the second.
        EXPECT_EQ(d.IsDlgButtonChecked(103), 0);
        EXPECT_EQ(d.IsDlgButtonChecked(109), 0);
        d.TypeText(106, "1501");
        d.PressButton(IDOK);
        d.TypeText(106, "8");
        d.TypeText(108, "8");
        d.PressButton(IDOK);
    });
    CNewDialog dlg(model, alerts);
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_THAT(alerts.ranges, ElementsAre(std::pair{8, 1500}));
    EXPECT_EQ(model.Result().width, 8);
    EXPECT_EQ(model.Result().typeChoice, 0);
    EXPECT_FALSE(model.Result().recordingSize);
}

TEST_F(DialogTest, LineArtPreviewsThenCancelRestores) {
    CVirtualImage& img = MakeImage(16, 16, kGrey8);
    const test::Snapshot before = Snap();
    int stored = 128;
    CLineArtOperation op(window, img, stored);
    LineArtDialogModel model(op, stored);
    test::Snapshot previewed;
    std::vector<std::string> texts;
    std::vector<int> positions;
    std::vector<win::COLORREF> ramp;
    Drive([&](CModalDialog& d) {
        auto note = [&] {
            texts.push_back(d.GetDlgItemText(102));
            positions.push_back(d.GetScrollPos(101));
        };
        note();
        d.Scroll(101, win::SB_PAGEDOWN);
        note();
        d.Scroll(101, win::SB_LINEUP);
        note();
        d.Scroll(101, win::SB_ENDSCROLL);
        note();
        d.TypeText(102, "70");  // typing moves the thumb
        note();
        d.Scroll(101, win::SB_THUMBTRACK, 60);
        note();
        d.PressButton(1500);
        // Has to be taken here, between preview and Cancel, because the picture is back in its
        // first state once DoModal returns.
        previewed = Snap();
        // The field cuts this to 300, which is above 255, so the thumb stays at 60 and the next
        // preview press raises the range alert.
        d.TypeText(102, "3000");  // at most 3 characters
        note();
        d.PressButton(1500);
        // Samples the grey ramp at its left end, middle and right end: 154 * 255 / 307 is 127.9,
        // cut to 127.
        for (int x : {0, 154, 307}) ramp.push_back(d.DlgItemPixel(900, x, 10));
        d.PressButton(IDCANCEL);
    });
    CToneDialog dlg(model, alerts);
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_THAT(texts, ElementsAre("128", "136", "135", "135", "70", "60", "300"));
    EXPECT_THAT(positions, ElementsAre(128, 136, 135, 135, 70, 60, 60));
    EXPECT_THAT(ramp, ElementsAre(win::RGB(0, 0, 0), win::ScreenColour(win::RGB(127, 127, 127)),
                                  win::RGB(255, 255, 255)));
    EXPECT_NE(previewed, before);
    EXPECT_THAT(alerts.ranges, ElementsAre(std::pair{0, 255}));
    EXPECT_EQ(Snap(), before);
    // Cancel must leave the caller's threshold alone too, although 60 was previewed.
    EXPECT_EQ(stored, 128);
}

// The stored value 2 selects the first entry. Choosing index 2 picks the third, "8", and OK stores
// that number and not the index.
TEST_F(DialogTest, PosterizeOffersTheLevelsAndStoresTheChoice) {
    CVirtualImage& img = MakeImage(16, 16, kRgb32);
    int stored = 2;
    CPosterizeOperation op(window, img, stored);
    PosterizeDialogModel model(op, stored);
    std::vector<std::string> items;
    Drive([&](CModalDialog& d) {
        for (int i = 0; i < d.ListGetCount(101); ++i) items.push_back(d.ListGetText(101, i));
        EXPECT_EQ(d.ListGetCurSel(101), 0);
        d.ChooseListItem(101, 2);
        d.PressButton(IDOK);
    });
    CToneDialog dlg(model, alerts);
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_THAT(items, ElementsAre("2", "4", "8", "16", "32", "64", "128"));
    EXPECT_EQ(stored, 8);
    // The hook never asked for a preview, yet after OK the operation holds a backup of the
    // picture.
    EXPECT_TRUE(op.HasBackup());
}

// The level moves with its scroll bar in both directions and stops at the end: 10 - 8 = 2, and the
// next page up would give -6 but stops at 0.
TEST_F(DialogTest, ContrastLevelFollowsItsScrollBar) {
    CVirtualImage& img = MakeImage(16, 16, kGrey8);
    int level = 128, adjustment = 100;
    CContrastOperation op(window, img, level, adjustment);
    ContrastDialogModel model(op, level, adjustment);
    std::vector<std::string> levels;
    std::vector<int> positions;
    std::string adjustmentShown;
    Drive([&](CModalDialog& d) {
        auto note = [&] {
            levels.push_back(d.GetDlgItemText(4001));
            positions.push_back(d.GetScrollPos(4003));
        };
        note();
        d.Scroll(4003, win::SB_LINEDOWN);
        note();
        d.TypeText(4001, "10");
        note();
        d.Scroll(4003, win::SB_PAGEUP);
        note();
        d.Scroll(4003, win::SB_PAGEUP);
        note();
        d.TypeText(4002, "123456");  // at most 5 characters
        adjustmentShown = d.GetDlgItemText(4002);
        // 12345 is above the limit of 10000, so this OK is refused; the 150 typed next lets the
        // second one through.
        d.PressButton(IDOK);
        d.TypeText(4002, "150");
        d.PressButton(IDOK);
    });
    CToneDialog dlg(model, alerts);
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_THAT(levels, ElementsAre("128", "129", "10", "2", "0"));
    EXPECT_THAT(positions, ElementsAre(128, 129, 10, 2, 0));
    EXPECT_EQ(adjustmentShown, "12345");
    EXPECT_THAT(alerts.ranges, ElementsAre(std::pair{1, 10000}));
    EXPECT_EQ(level, 0);
    EXPECT_EQ(adjustment, 150);
}

// Answers from a queue, one size per call, and records the size it was offered each time, so a
// test can see what the dialog passes in when it asks again.
struct FakeFonts : FontChooser {
    std::vector<std::string> answers{"300", "24"};
    bool Choose(TextFont& f, std::string& size) override {
        shownSizes.push_back(size);
        // With the queue used up it reports a cancel, so a caller that repeats the question until
        // the size fits still comes to an end.
        if (answers.empty()) return false;
        f.face = "Serif";
        f.weight = 700;
        size = answers.front();
        answers.erase(answers.begin());
        return true;
    }
    std::vector<std::string> shownSizes;
};

// Stored text ends each line with "\r", while the edit field uses "\r\n". The test checks both
// directions, and that a last line typed without a line end gets its "\r" on the way back.
TEST_F(DialogTest, TextDialogBuildsTheStoredText) {
    TextSettings settings;
    settings.font.face = "Sans";
    settings.text = "AB\rC\r";
    settings.size = 12;
    std::array<Rgb, 16> custom{};
    FakeChooser chooser;
    FakeFonts fonts;
    settings.colour = {0, 0, 255};
    std::string description, edit;
    std::vector<win::COLORREF> swatch;
    Drive([&](CModalDialog& d) {
        description = d.GetDlgItemText(5005);
        edit = d.GetDlgItemText(5004);
        // One press runs the font chooser twice: it answers 300, which is refused, then 24, which
        // is kept.
        d.PressButton(5001);
        swatch.push_back(d.DlgItemPixel(5002, 30, 13));
        d.PressButton(5002);
        swatch.push_back(d.DlgItemPixel(5002, 30, 13));
        d.ChooseListItem(5003, 2);
        d.PressButton(5006);
        d.TypeText(5004, "Hello\r\nWorld");
        d.PressButton(IDOK);
    });
    CTextDialog dlg(settings, alerts, {&chooser, &custom, false, {}}, &fonts);
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(description, "Sans, Regular, 12.");
    EXPECT_EQ(edit, "AB\r\nC\r\n");
    EXPECT_THAT(swatch, ElementsAre(Shown({0, 0, 255}), Shown({10, 20, 30})));
    // 300 is moved to the bound 200 and the chooser shown again.
    EXPECT_THAT(fonts.shownSizes, ElementsAre("12", "200"));
    EXPECT_THAT(alerts.ranges, ElementsAre(std::pair{10, 200}));
    EXPECT_EQ(settings.size, 24);
    EXPECT_EQ(settings.font.face, "Serif");
    EXPECT_EQ(settings.text, "Hello\rWorld\r");
    EXPECT_EQ(settings.align, TextAlign::Centre);
    EXPECT_TRUE(settings.antiAlias);
    EXPECT_EQ(settings.colour, (Rgb{10, 20, 30}));
    EXPECT_EQ(custom[0], (Rgb{1, 2, 3}));
}

// The first dialog's check reports too little memory, so pressing swatch 104 gives an alert
// instead of the chooser and the bottom colour stays black. The rest of the dialog keeps working.
TEST_F(DialogTest, FillDialogAndLowMemorySwatch) {
    FillSettings settings;
    std::array<Rgb, 16> custom{};
    FakeChooser chooser;
    Drive([&](CModalDialog& d) {
        EXPECT_EQ(d.IsDlgButtonChecked(105), 0);
        d.PressButton(104);
        d.PressButton(105);
        d.PressButton(IDOK);
    });
    CFillDialog dlg(settings, alerts, {&chooser, &custom, false, [] { return false; }});
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_THAT(alerts.alerts, ElementsAre(kAlertLowMemory));
    EXPECT_EQ(settings.bottom, (Rgb{0, 0, 0}));
    EXPECT_TRUE(settings.gradient);

    // On a grey picture the swatches show the grey of their colours.
    std::vector<win::COLORREF> shown;
    Drive([&](CModalDialog& d) {
        shown.push_back(d.DlgItemPixel(104, 30, 13));
        d.PressButton(103);
        shown.push_back(d.DlgItemPixel(103, 30, 13));
        d.PressButton(IDOK);
    });
    CFillDialog again(settings, alerts, {&chooser, &custom, true, {}});
    EXPECT_EQ(again.DoModal(), IDOK);
    // Grey affects the swatch alone; the setting keeps the full colour that was chosen.
    EXPECT_EQ(settings.top, (Rgb{10, 20, 30}));
    const Rgb grey = ColourSwatch({10, 20, 30}).Shown(true);
    EXPECT_EQ(grey.r, grey.b);
    EXPECT_THAT(shown, ElementsAre(win::RGB(0, 0, 0), Shown(grey)));
}

// The size given to the constructor fills the field, and Size() still returns the typed value
// after the dialog has closed.
TEST_F(DialogTest, TextSizeDialog) {
    Drive([&](CModalDialog& d) {
        EXPECT_EQ(d.GetDlgItemText(3), "30");
        d.TypeText(3, "45");
        d.PressButton(IDOK);
    });
    CTextSizeDialog dlg(30);
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.Size(), 45);
}

}  // namespace
}  // namespace orv::imaging
