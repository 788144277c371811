#include "imaging/edit_dialogs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "imaging/dialog_test_support.h"
#include "imaging/operation_test_support.h"
#include "win/app.h"
#include "win/automation.h"
#include "win/winbase.h"

namespace orv::imaging {
namespace {

using ::testing::ElementsAre;
using win::Automation;
using win::CModalDialog;
using win::IDCANCEL;
using win::IDOK;

using test::RecordingAlerts;

class DialogTest : public test::OperationTest {
protected:
    DialogTest() {
        win::EnsureHostApplication();
        Automation::instance().reset();
        Automation::instance().setUnanswered(IDCANCEL);
    }
    ~DialogTest() override { Automation::instance().reset(); }
    void Drive(std::function<void(CModalDialog&)> f) { Automation::instance().setShownHook(std::move(f)); }
    RecordingAlerts alerts;
};

TEST_F(DialogTest, ResizeChecksTheSizeAndKeepsTheDialogOpen) {
    ResizeDialogModel model(ResizeSettings{}, 320, 240, false);
    bool stillOpen = false;
    std::string widthLabel;
    Drive([&](CModalDialog& d) {
        widthLabel = d.GetDlgItemText(109);
        d.PressButton(104);  // Place
        EXPECT_EQ(d.IsDlgButtonChecked(103), 0);
        d.PressButton(106);  // Top left
        d.TypeText(113, "7");
        d.TypeText(114, "100");
        d.PressButton(IDOK);
        stillOpen = !d.IsEnded();
        d.TypeText(113, "1500");
        d.PressButton(IDOK);
    });
    CResizeDialog dlg(model, false, 320, 240, alerts, {});
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(widthLabel, "Width 320 pixels");
    EXPECT_TRUE(stillOpen);
    EXPECT_THAT(alerts.ranges, ElementsAre(std::pair{8, 1500}));
    EXPECT_EQ(model.Result().width, 1500);
    EXPECT_EQ(model.Result().height, 100);
    EXPECT_EQ(model.Result().mode, ResizeMode::PlaceTopLeft);
}

TEST_F(DialogTest, NewChecksTheSize) {
    NewDialogModel model(NewImageSettings{});
    Drive([&](CModalDialog& d) {
        d.PressButton(104);
        d.PressButton(110);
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
    Drive([&](CModalDialog& d) {
        EXPECT_EQ(d.GetDlgItemText(102), "128");
        d.TypeText(102, "60");
        d.PressButton(1500);
        previewed = Snap();
        d.TypeText(102, "300");
        d.PressButton(1500);
        d.PressButton(IDCANCEL);
    });
    CToneDialog dlg(model, alerts);
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_NE(previewed, before);
    EXPECT_THAT(alerts.ranges, ElementsAre(std::pair{0, 255}));
    EXPECT_EQ(Snap(), before);
    EXPECT_EQ(stored, 128);
}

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
    EXPECT_TRUE(op.HasBackup());
}

struct FakeChooser : ColourChooser {
    bool Choose(Rgb& c, std::array<Rgb, 16>& custom) override {
        c = {10, 20, 30};
        custom[0] = {1, 2, 3};
        return true;
    }
};

struct FakeFonts : FontChooser {
    std::vector<std::string> answers{"300", "24"};
    bool Choose(TextFont& f, std::string& size) override {
        shownSizes.push_back(size);
        if (answers.empty()) return false;
        f.face = "Serif";
        f.weight = 700;
        size = answers.front();
        answers.erase(answers.begin());
        return true;
    }
    std::vector<std::string> shownSizes;
};

TEST_F(DialogTest, TextDialogBuildsTheStoredText) {
    TextSettings settings;
    settings.font.face = "Sans";
    settings.text = "AB\rC\r";
    settings.size = 12;
    std::array<Rgb, 16> custom{};
    FakeChooser chooser;
    FakeFonts fonts;
    std::string description, edit;
    Drive([&](CModalDialog& d) {
        description = d.GetDlgItemText(5005);
        edit = d.GetDlgItemText(5004);
        d.PressButton(5001);
        d.PressButton(5002);
        d.ChooseListItem(5003, 2);
        d.PressButton(5006);
        d.TypeText(5004, "Hello|World");
        d.PressButton(IDOK);
    });
    CTextDialog dlg(settings, alerts, {&chooser, &custom, false, {}}, &fonts);
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(description, "Sans, Regular, 12.");
    EXPECT_EQ(edit, "AB|C");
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

    Drive([&](CModalDialog& d) {
        d.PressButton(103);
        d.PressButton(IDOK);
    });
    CFillDialog again(settings, alerts, {&chooser, &custom, false, {}});
    EXPECT_EQ(again.DoModal(), IDOK);
    EXPECT_EQ(settings.top, (Rgb{10, 20, 30}));
}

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
