/*
 * Exercises the dialog models without opening a window. Tests fill in a model's text and choice
 * fields the way a dialog would, call Ok, Preview or Cancel, and then look at the result and at
 * the alerts that RecordingAlerts collected. The tone tests also run real operations on a small
 * grey image and compare snapshots of it, so they cover what a preview does to the picture. The
 * remaining tests check the free text and font functions and the colour swatch.
 */
#include "imaging/dialog_models.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "imaging/dialog_test_support.h"
#include "imaging/operation_test_support.h"

namespace orv::imaging {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using test::RecordingAlerts;

// Runs each row through both the resize and the new-image model, so the two must keep the same
// limits. 8 and 1500 themselves pass, 7 and 1501 do not; spaces around a number are accepted, but
// an empty entry or trailing letters are refused.
TEST(DialogEntries, SizeRangeIsEightTo1500) {
    struct Case {
        const char* w;
        const char* h;
        bool ok;
    } cases[] = {{"8", "1500", true}, {"7", "100", false},  {"1501", "100", false}, {"100", "7", false},
                 {"", "100", false},  {"12a", "100", false}, {" 640 ", "480", true}};
    for (const auto& c : cases) {
        RecordingAlerts alerts;
        ResizeDialogModel m(ResizeSettings{}, 320, 240, false);
        m.widthText = c.w;
        m.heightText = c.h;
        EXPECT_EQ(m.Ok(alerts), c.ok) << c.w << "x" << c.h;
        if (c.ok) {
            EXPECT_THAT(alerts.ranges, IsEmpty());
        } else {
            // A refused size gives a single alert that carries both limits, whichever entry was
            // wrong.
            EXPECT_THAT(alerts.ranges, ElementsAre(std::pair{8, 1500})) << c.w << "x" << c.h;
        }
        RecordingAlerts newAlerts;
        NewDialogModel n(NewImageSettings{});
        // Selects the typed size, so that the entries are checked whatever the default settings
        // choose.
        n.other = true;
        n.widthText = c.w;
        n.heightText = c.h;
        EXPECT_EQ(n.Ok(newAlerts), c.ok) << c.w << "x" << c.h;
        EXPECT_EQ(newAlerts.ranges.size(), c.ok ? 0u : 1u);
    }
}

TEST(ResizeDialog, StoresTheChoices) {
    RecordingAlerts alerts;
    ResizeDialogModel m(ResizeSettings{}, 400, 300, false);
    m.place = true;
    m.topLeft = true;
    m.border = {1, 2, 3};
    m.heightText = "150";
    // Switching the aspect on derives the width from the height at once, so the height text has to
    // be set before this call.
    m.SetAspect(true);
    EXPECT_EQ(m.widthText, "200");  // 400 x 150 / 300
    ASSERT_TRUE(m.Ok(alerts));
    EXPECT_EQ(m.Result().mode, ResizeMode::PlaceTopLeft);
    EXPECT_EQ(m.Result().width, 200);
    EXPECT_EQ(m.Result().height, 150);
    EXPECT_TRUE(m.Result().aspect);
    EXPECT_FALSE(m.Result().recordingSize);
    EXPECT_EQ(m.Result().border, (Rgb{1, 2, 3}));

    // 333 x 100 / 300 = 111.0; 401 x 100 / 300 = 133.67 rounds to 134.
    ResizeDialogModel r(ResizeSettings{}, 401, 300, false);
    r.heightText = "100";
    r.SetAspect(true);
    EXPECT_EQ(r.widthText, "134");

    // The recording variant has no size entries: nothing to check.
    ResizeDialogModel rec(ResizeSettings{}, 400, 300, true);
    // A width of 1 would be refused in the normal dialog. Ok passes here, and the shared alert
    // list also shows that the first Ok raised nothing.
    rec.widthText = "1";
    EXPECT_FALSE(rec.SizeEntriesEnabled());
    ASSERT_TRUE(rec.Ok(alerts));
    EXPECT_TRUE(rec.Result().recordingSize);
    EXPECT_THAT(alerts.ranges, IsEmpty());
}

TEST(NewDialog, TypeChoice) {
    RecordingAlerts alerts;
    NewDialogModel n(NewImageSettings{true, 640, 480, 0});
    EXPECT_FALSE(n.colour);
    EXPECT_FALSE(n.SizeEntriesEnabled());
    // Turning colour on is stored as type choice 3, while the recording size chosen in the
    // settings stays in force.
    n.colour = true;
    ASSERT_TRUE(n.Ok(alerts));
    EXPECT_EQ(n.Result().typeChoice, 3);
    EXPECT_TRUE(n.Result().recordingSize);
}

TEST(ToneDialogs, ScrollSteps) {
    using S = LevelScroll::Step;
    // A line step moves by 1 and a page step by 8, held within 0 to 255: 250 + 8 = 258 becomes
    // 255, and 100 - 8 = 92. A thumb step takes the given position instead, so 300 also ends at
    // 255.
    EXPECT_EQ(LevelScroll::Move(0, S::LineUp), 0);
    EXPECT_EQ(LevelScroll::Move(10, S::LineDown), 11);
    EXPECT_EQ(LevelScroll::Move(250, S::PageDown), 255);
    EXPECT_EQ(LevelScroll::Move(100, S::PageUp), 92);
    EXPECT_EQ(LevelScroll::Move(100, S::Thumb, 300), 255);
}

using ToneDialog = test::OperationTest;

TEST_F(ToneDialog, PreviewsThenCancelRestore) {
    CVirtualImage& img = MakeImage(16, 16, kGrey8);
    const test::Snapshot before = Snap();
    int stored = 100;
    CLineArtOperation op(window, img, stored);
    LineArtDialogModel dlg(op, stored);
    RecordingAlerts alerts;
    EXPECT_EQ(dlg.thresholdText, "100");
    dlg.Preview(alerts);
    // One page down from 100 gives 108, and the text follows the scroll value.
    dlg.Scrolled(LevelScroll::Step::PageDown);
    EXPECT_EQ(dlg.thresholdText, "108");
    dlg.Preview(alerts);
    // One above the highest level: the preview reports the range instead of taking the value.
    dlg.thresholdText = "256";
    dlg.Preview(alerts);
    EXPECT_THAT(alerts.ranges, ElementsAre(std::pair{0, 255}));
    // Two previews have run by now. Cancel must bring back the picture from before the first one,
    // and the stored threshold must not have changed.
    dlg.Cancel();
    EXPECT_EQ(Snap(), before);
    EXPECT_EQ(stored, 100);
}

TEST_F(ToneDialog, OkKeepsTheLastPreviewOrComputesOnce) {
    CVirtualImage& img = MakeImage(16, 16, kGrey8);
    int stored = 100;
    CLineArtOperation op(window, img, stored);
    LineArtDialogModel dlg(op, stored);
    RecordingAlerts alerts;
    dlg.thresholdText = "50";
    // Carries the typed text over to the scroll value; the dialog makes this call when the edit
    // control reports a change.
    dlg.EditChanged();
    EXPECT_EQ(dlg.scroll, 50);
    dlg.Preview(alerts);
    const test::Snapshot previewed = Snap();
    // Changes the entry after the preview. Ok stores 200 although the picture still shows the
    // result for 50.
    dlg.thresholdText = "200";
    ASSERT_TRUE(dlg.Ok(alerts));
    EXPECT_EQ(stored, 200);
    EXPECT_EQ(Snap(), previewed);  // OK after a preview does not recompute

    int level = 128, adjustment = 100;
    CContrastOperation contrast(window, *window.image, level, adjustment);
    ContrastDialogModel c(contrast, level, adjustment);
    // The adjustment starts at 1, so 0 is refused; the same model can then be corrected and
    // accepted.
    c.adjustmentText = "0";
    EXPECT_FALSE(c.Ok(alerts));
    EXPECT_EQ(alerts.ranges.back(), (std::pair{1, 10000}));
    c.adjustmentText = "10000";
    c.levelText = "0";
    ASSERT_TRUE(c.Ok(alerts));
    EXPECT_TRUE(contrast.HasBackup());  // computed once by OK
    EXPECT_EQ(level, 0);
    EXPECT_EQ(adjustment, 10000);

    int levels = 2;
    CPosterizeOperation poster(window, *window.image, levels);
    PosterizeDialogModel p(poster, levels);
    EXPECT_EQ(PosterizeDialogModel::Choices().back(), "128");
    // The selection is an index into the choices, not a number of levels: index 6 is the last
    // entry, 128.
    p.selection = 6;
    ASSERT_TRUE(p.Ok(alerts));
    EXPECT_EQ(levels, 128);
}

// Weight 400 is Regular unless italic, and 700 is Bold. Another weight, such as 300, leaves the
// style empty but keeps its comma.
TEST(TextDialog, FontDescriptions) {
    struct Case {
        int weight;
        bool italic;
        const char* want;
    } cases[] = {{400, false, "Arial, Regular, 24."},
                 {400, true, "Arial, Italic, 24."},
                 {700, false, "Arial, Bold, 24."},
                 {700, true, "Arial, Bold, Italic, 24."},
                 {300, false, "Arial, , 24."}};
    for (const auto& c : cases) {
        TextFont f;
        f.face = "Arial";
        f.weight = c.weight;
        f.italic = c.italic;
        EXPECT_EQ(FontDescription(f, 24), c.want);
    }
}

TEST(TextDialog, TextBetweenEditAndPreferences) {
    // Stored text ends each line with a lone return, while the edit control uses return and line
    // feed. A missing final return is added, but empty text stays empty.
    EXPECT_EQ(EditTextFromStored("AB\rC\r"), "AB\r\nC\r\n");
    EXPECT_EQ(StoredTextFromEdit("AB\r\nC"), "AB\rC\r");
    EXPECT_EQ(StoredTextFromEdit("AB\r\nC\r\n"), "AB\rC\r");
    EXPECT_EQ(StoredTextFromEdit(""), "");
    // Lines are cut at 80 characters, the whole text at 255 besides the returns.
    const std::string longLine(100, 'x');
    EXPECT_EQ(StoredTextFromEdit(longLine), std::string(80, 'x') + "\r");
    std::string four;
    for (int i = 0; i < 4; ++i) four += std::string(80, 'a' + i) + "\r\n";
    const std::string stored = StoredTextFromEdit(four);
    // Three full lines take 240 characters, which leaves 15 for the fourth: 240 + 15 = 255, plus
    // four returns.
    EXPECT_EQ(stored.size(), 255u + 4u);
    EXPECT_EQ(stored.substr(stored.size() - 18), "c\r" + std::string(15, 'd') + "\r");
    // Empty lines count only their returns, up to 512 bytes.
    std::string empties;
    for (int i = 0; i < 600; ++i) empties += "\r\n";
    EXPECT_EQ(StoredTextFromEdit(empties), std::string(512, '\r'));
}

TEST(TextDialog, FontSizeRange) {
    RecordingAlerts alerts;
    int shown = 0;
    EXPECT_EQ(CheckFontSize("10", shown, alerts), 10);
    EXPECT_EQ(CheckFontSize("200", shown, alerts), 200);
    // A refused size returns nothing and sets shown to the nearest limit, 200 for 201 and 10 for
    // 9, ready to be offered again.
    EXPECT_FALSE(CheckFontSize("201", shown, alerts));
    EXPECT_EQ(shown, 200);
    EXPECT_FALSE(CheckFontSize("9", shown, alerts));
    EXPECT_EQ(shown, 10);
    EXPECT_THAT(alerts.ranges, ElementsAre(std::pair{10, 200}, std::pair{10, 200}));
}

// Notes the colour it was opened with. When ok is false it leaves both arguments alone, like a
// cancelled chooser; otherwise it changes the colour and one custom slot.
struct FakeChooser : ColourChooser {
    bool Choose(Rgb& colour, std::array<Rgb, 16>& custom) override {
        seen = colour;
        if (!ok) return false;
        colour = {9, 8, 7};
        custom[3] = {1, 1, 1};
        return true;
    }
    Rgb seen;
    bool ok = true;
};

TEST(ColourSwatchTest, ShowsGreyForGreyPicturesAndCopiesCustomColours) {
    ColourSwatch s({255, 0, 0});
    EXPECT_EQ(s.Shown(false), (Rgb{255, 0, 0}));
    // The grey is for display: the swatch keeps its red, which the chooser receives further down.
    EXPECT_EQ(s.Shown(true), (Rgb{76, 76, 76}));
    EXPECT_EQ(s.FrameWidth(true), 2);
    RecordingAlerts alerts;
    FakeChooser chooser;
    std::array<Rgb, 16> custom{};
    // The first argument tells whether there is enough memory; false raises the alert and the
    // click changes nothing.
    EXPECT_FALSE(s.Click(false, chooser, custom, alerts));
    EXPECT_THAT(alerts.alerts, ElementsAre(kAlertLowMemory));
    chooser.ok = false;
    EXPECT_FALSE(s.Click(true, chooser, custom, alerts));
    EXPECT_EQ(custom[3], (Rgb{}));
    chooser.ok = true;
    EXPECT_TRUE(s.Click(true, chooser, custom, alerts));
    EXPECT_EQ(chooser.seen, (Rgb{255, 0, 0}));
    EXPECT_EQ(s.Colour(), (Rgb{9, 8, 7}));
    EXPECT_EQ(custom[3], (Rgb{1, 1, 1}));
}

}  // namespace
}  // namespace orv::imaging
