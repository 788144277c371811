/*
 * Checks the undo framework through real operations on small pictures shown in a fake window that
 * records alerts, exchanges and repaints. One parameterised suite runs a table of operations
 * through do, undo and redo and compares snapshots of the pixels; another blocks the backup
 * directories and expects an alert and an untouched picture. The remaining tests pin down single
 * rules such as the 8 x 8 minimum, backup lifetime and previews, and drive the crop, text and
 * selection tools with mouse positions whose results can be worked out by hand.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "imaging/fake_font.h"
#include "imaging/geometry_ops.h"
#include "imaging/operation_test_support.h"
#include "imaging/paint_ops.h"
#include "imaging/tone_ops.h"

namespace orv::imaging {
namespace {

using test::OperationTest;
using test::Snapshot;
using ::testing::ElementsAre;

using MakeOp = std::function<std::unique_ptr<CImageOperation>(CImageWindowHost&, CVirtualImage&)>;

// One row of the undo table. The name becomes part of the test's name, so it must be unique and
// purely alphanumeric.
struct OpCase {
    const char* name;
    MakeOp make;
    // Whether the operation is expected to put a new image in the window instead of changing
    // pixels in place; this decides the expected exchange count and whether the pixels outside the
    // selection can be compared.
    bool replacing;
    bool colourOnly = false;  // a grey picture stays as it is
};

// The suite picks rows by index, so a new operation is covered by adding a row here. The text
// operation needs fonts and has tests of its own.
const OpCase kOps[] = {
    {"RotateLeft", [](auto& w, auto& i) { return std::make_unique<CRotateOperation>(w, i, 1); }, true},
    {"RotateRight", [](auto& w, auto& i) { return std::make_unique<CRotateOperation>(w, i, 0); }, true},
    {"Mirror", [](auto& w, auto& i) { return std::make_unique<CMirrorOperation>(w, i); }, false},
    {"Crop", [](auto& w, auto& i) { return std::make_unique<CCropOperation>(w, i); }, true},
    {"Resize", [](auto& w, auto& i) {
         // Against the 23 x 19 picture the requested size is larger in one direction and smaller
         // in the other, and so is the 12 and 40 of the next row.
         return std::make_unique<CResizeOperation>(w, i, ResizeBlock{{9, 8, 7}, true, ResizeMode::Resize, 31, 17});
     }, true},
    {"Place", [](auto& w, auto& i) {
         return std::make_unique<CResizeOperation>(w, i, ResizeBlock{{9, 8, 7}, false, ResizeMode::PlaceCentre, 12, 40});
     }, true},
    {"Invert", [](auto& w, auto& i) { return std::make_unique<CInvertOperation>(w, i); }, false},
    {"Mono", [](auto& w, auto& i) { return std::make_unique<CMonoOperation>(w, i); }, true, true},
    {"LineArt", [](auto& w, auto& i) { return std::make_unique<CLineArtOperation>(w, i, 90); }, false},
    {"Posterize", [](auto& w, auto& i) { return std::make_unique<CPosterizeOperation>(w, i, 4); }, false},
    {"Contrast", [](auto& w, auto& i) { return std::make_unique<CContrastOperation>(w, i, 100, 250); }, false},
    {"Sharpen", [](auto& w, auto& i) { return std::make_unique<CFilterOperation>(w, i, FilterKind::Sharpen); }, false},
    {"Trace", [](auto& w, auto& i) { return std::make_unique<CFilterOperation>(w, i, FilterKind::TraceEdges); }, false},
    {"Fill", [](auto& w, auto& i) { return std::make_unique<CFillOperation>(w, i, true, Rgb{250, 0, 3}, Rgb{0, 90, 200}); }, false},
};

// The parameters are the index into kOps, the pixel type and whether a selection is set.
class UndoRedo : public OperationTest, public ::testing::WithParamInterface<std::tuple<int, int, bool>> {};

TEST_P(UndoRedo, RestoresEveryPixel) {
    const auto [opIndex, type, withSelection] = GetParam();
    const OpCase& op = kOps[opIndex];
    CVirtualImage& img = MakeImage(23, 19, type);
    // 11 by 9 pixels, above the minimum of 8 both ways, so this suite does not depend on the
    // backup being widened.
    const ImageRect sel{5, 4, 16, 13};
    // Crop gets the selection in its whole-picture cases too: with none set, the operated
    // rectangle would be the full picture and there would be nothing to cut away.
    if (withSelection || std::string(op.name) == "Crop") img.SetSelection(sel);
    const Snapshot before = Snap();

    auto operation = op.make(window, img);
    operation->Do();
    ASSERT_TRUE(operation->HasBackup()) << op.name;
    EXPECT_TRUE(window.alerts.empty()) << op.name;
    const Snapshot after = Snap();
    // Converting a grey picture to mono leaves equal pixels, yet the exchange count below still
    // expects a new image for it.
    if (!(op.colourOnly && type == kGrey8)) {
        EXPECT_NE(after, before) << op.name;
    }
    EXPECT_EQ(window.exchanges, op.replacing ? 1 : 0) << op.name;

    // Undo returns the new state of the undone flag, so 1 means undone and the 0 from Redo means
    // done again.
    EXPECT_EQ(operation->Undo(), 1);
    EXPECT_EQ(Snap(), before) << op.name;
    EXPECT_EQ(operation->Redo(), 0);
    EXPECT_EQ(Snap(), after) << op.name;
    // A third exchange shows that the backup picked up the right pixels during the redo and can be
    // used again.
    operation->Undo();
    EXPECT_EQ(Snap(), before) << op.name;

    // Replacing operations are left out because a pixel's position may not mean the same thing in
    // the new image.
    if (!op.replacing && withSelection) {
        // Only the selection changed.
        operation->Redo();
        const Snapshot redone = Snap();
        const int bpp = bytesPerPixel(type);
        for (int y = 0; y < 19; ++y)
            for (int x = 0; x < 23; ++x) {
                // The right and bottom edges are exclusive: columns 5 to 15 and rows 4 to 12 are
                // skipped.
                if (x >= sel.left && x < sel.right && y >= sel.top && y < sel.bottom) continue;
                // Snapshot rows follow each other without gaps. In colour, the pixel at (16, 4)
                // starts at byte (4 * 23 + 16) * 4 = 432.
                const size_t at = (static_cast<size_t>(y) * 23 + x) * bpp;
                // A fatal assertion ends the test at the first wrong pixel instead of reporting
                // hundreds.
                ASSERT_EQ(0, std::memcmp(&redone.bytes[at], &before.bytes[at], static_cast<size_t>(bpp)))
                    << op.name << " " << x << "," << y;
            }
    }
    // The operation is destroyed first so that errors raised while its backup is released are seen
    // as well. The message is built only on failure, so front() is not called on an empty list.
    operation.reset();
    EXPECT_TRUE(internalErrors.empty()) << internalErrors.front();
}

// Builds names such as CropColourSelection or MonoGreyWhole, which stay unique across the
// combinations.
std::string CaseName(const ::testing::TestParamInfo<std::tuple<int, int, bool>>& info) {
    return std::string(kOps[std::get<0>(info.param)].name) + (std::get<1>(info.param) == kRgb32 ? "Colour" : "Grey") +
           (std::get<2>(info.param) ? "Selection" : "Whole");
}

// Fourteen operations, two pixel types and two selection states make 56 cases.
INSTANTIATE_TEST_SUITE_P(AllOperations, UndoRedo,
                         ::testing::Combine(::testing::Range(0, static_cast<int>(std::size(kOps))),
                                            ::testing::Values(kGrey8, kRgb32), ::testing::Bool()),
                         CaseName);

using Framework = OperationTest;

TEST_F(Framework, SmallSelectionBacksUpEightByEightInsideTheImage) {
    CVirtualImage& img = MakeImage(20, 16, kRgb32);
    // A 3 x 3 selection with room to its right and below, so the backup grows in place to 8 x 8
    // without being shifted.
    img.SetSelection({4, 4, 7, 7});
    CInvertOperation small(window, img);
    small.Do();
    EXPECT_EQ(small.BackupRect(), (ImageRect{4, 4, 12, 12}));
    EXPECT_EQ(small.Backup()->GetWidth(), 8);

    // Widened past the right and bottom edges, it is moved back inside.
    img.SetSelection({17, 14, 20, 16});
    // The operation reads the selection in its constructor, which is why a second object is needed
    // for the new corner.
    CInvertOperation corner(window, img);
    const Snapshot before = Snap();
    corner.Do();
    // Widening gives {17, 14, 25, 22}, which is 5 too far right and 6 too far down; shifting by
    // those amounts gives this rectangle.
    EXPECT_EQ(corner.BackupRect(), (ImageRect{12, 8, 20, 16}));
    // The undo swaps the whole 8 x 8 area. The pixels around the selection are the same in picture
    // and backup, so swapping them changes nothing.
    corner.Undo();
    EXPECT_EQ(Snap(), before);
}

TEST_F(Framework, ProgressTextsAndUndoNames) {
    EXPECT_STREQ(InfoFor(kOpTraceEdges).progressText, "Tracing Edges..");
    EXPECT_STREQ(InfoFor(kOpMono).undoName, "Convert To Mono");
    EXPECT_EQ(InfoFor(kOpCrop).lockTag, imagemem::MakeTag("CR"));
    // The selection tool has an id but no entry, so it takes the default case.
    EXPECT_EQ(InfoFor(kOpSelect).progressText, nullptr);
    CVirtualImage& img = MakeImage(8, 8, kGrey8);
    CMirrorOperation op(window, img);
    op.Do();
    EXPECT_EQ(op.UndoMenuText(), "&Undo Mirror");
    op.Undo();
    EXPECT_EQ(op.UndoMenuText(), "Re&do Mirror");
}

TEST_F(Framework, BackupsAreDeletedWithTheOperation) {
    CVirtualImage& img = MakeImage(16, 16, kGrey8);
    const int files = Files();
    {
        CRotateOperation rot(window, *window.image, 1);
        rot.Do();
        // After the rotation the backup is the former window image, still registered with the
        // memory pool, whereas the rectangle copy below is not.
        EXPECT_TRUE(memory.IsRegistered(rot.Backup()));
        // window.image is read again because the rotation has put a different image in the window.
        CInvertOperation inv(window, *window.image);
        inv.Do();
        EXPECT_FALSE(memory.IsRegistered(inv.Backup()));
        // The two extra files belong to the rotated image and to the copy made for the inversion;
        // the original's file still exists as the rotation's backup.
        EXPECT_EQ(Files(), files + 2);
    }
    // Leaving the scope deletes the rectangle copy and the original picture. The rotated image's
    // file remains, so the count is back where it began.
    EXPECT_EQ(Files(), files);
    (void)img;
}

struct DiskFullCase {
    const char* name;
    MakeOp make;
    int alert;
};

class DiskFull : public OperationTest, public ::testing::WithParamInterface<int> {};

// Two routes lead to the same alert: sharpening and line art fail in MakeRectBackup and cannot go
// on without a backup, while rotation and mono fail in MakeReplacement, which offers no choice.
const DiskFullCase kDiskFull[] = {
    {"Sharpen", [](auto& w, auto& i) { return std::make_unique<CFilterOperation>(w, i, FilterKind::Sharpen); }, kAlertNoDiskSpace},
    {"LineArt", [](auto& w, auto& i) { return std::make_unique<CLineArtOperation>(w, i, 9); }, kAlertNoDiskSpace},
    {"RotateLeft", [](auto& w, auto& i) { return std::make_unique<CRotateOperation>(w, i, 1); }, kAlertNoDiskSpace},
    {"Mono", [](auto& w, auto& i) { return std::make_unique<CMonoOperation>(w, i); }, kAlertNoDiskSpace},
};

TEST_P(DiskFull, StopsWithTheAlertAndLeavesTheImage) {
    const DiskFullCase& c = kDiskFull[GetParam()];
    CVirtualImage& img = MakeImage(16, 12, kRgb32);
    const Snapshot before = Snap();
    // Neither backups nor new images can be made: their directory is a file.
    const std::string blocked = (dir_ / "blocked").string();
    std::FILE* f = std::fopen(blocked.c_str(), "w");
    std::fclose(f);
    // Both directories have to be blocked: MakeRectBackup asks the window for one, while
    // MakeReplacement passes none to NewImage.
    window.backupDirectory = blocked + "/";
    win::SetWindowsDirectory(blocked + "/sub");
    auto op = c.make(window, img);
    op->Do();
    // Put back before the checks, so that a failing one does not leave the blocked directory set
    // for later tests.
    win::SetWindowsDirectory(dir_);
    // The list must hold exactly this one alert, so the failure may not also be reported as a
    // memory shortage.
    EXPECT_THAT(window.alerts, ElementsAre(c.alert)) << c.name;
    EXPECT_FALSE(op->HasBackup());
    EXPECT_EQ(window.exchanges, 0);
    EXPECT_EQ(Snap(), before) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Operations, DiskFull, ::testing::Range(0, static_cast<int>(std::size(kDiskFull))),
                         [](const auto& info) { return std::string(kDiskFull[info.param].name); });

TEST_F(Framework, InvertOnAFullDiskOffersToGoOnWithoutUndo) {
    CVirtualImage& img = MakeImage(16, 12, kGrey8);
    const Snapshot before = Snap();
    const std::string blocked = (dir_ / "blocked").string();
    std::fclose(std::fopen(blocked.c_str(), "w"));
    // Blocking the window's directory is enough here, because inversion works in place and needs
    // no new image.
    window.backupDirectory = blocked + "/";

    // The fake window answers an alert with the button stored under its number. Cancel makes
    // MakeRectBackup return false before a pixel has been changed.
    window.answers[kAlertNoUndoBackup] = kButtonCancel;
    CInvertOperation cancelled(window, img);
    cancelled.Do();
    EXPECT_THAT(window.alerts, ElementsAre(kAlertNoUndoBackup));
    EXPECT_EQ(Snap(), before);

    window.answers[kAlertNoUndoBackup] = kButtonContinue;
    CInvertOperation carried(window, img);
    carried.Do();
    EXPECT_FALSE(carried.HasBackup());
    Snapshot inverted = before;
    // A grey pixel is inverted by flipping its bits: 10 becomes 245.
    for (auto& b : inverted.bytes) b = static_cast<std::uint8_t>(~b);
    EXPECT_EQ(Snap(), inverted);
    // Without a backup Undo changes nothing.
    EXPECT_EQ(carried.Undo(), 0);
    EXPECT_EQ(Snap(), inverted);
}

TEST_F(Framework, NoMemoryForTheBackupShowsAlert4019) {
    CVirtualImage& img = MakeImage(16, 12, kGrey8);
    const Snapshot before = Snap();
    // Leaves no room for further allocations. The failure may arrive as bad_alloc or as an error
    // code with less than 12 + 1024 = 1036 bytes free; either way it counts as memory, which is
    // tested before the rule that edge tracing needs its backup.
    heap_.setLimit(heap_.used());
    CFilterOperation op(window, img, FilterKind::TraceEdges);
    op.Do();
    // The limit is raised again before Snap has to read the picture.
    heap_.setLimit(16u << 20);
    EXPECT_THAT(window.alerts, ElementsAre(kAlertNoMemory));
    EXPECT_FALSE(op.HasBackup());
    EXPECT_EQ(Snap(), before);
}

TEST_F(Framework, CropThenUndoGivesBackTheEarlierSize) {
    CVirtualImage& img = MakeImage(30, 20, kRgb32);
    img.SetSelection({3, 4, 11, 12});
    const Snapshot before = Snap();
    CCropOperation crop(window, img);
    crop.Do();
    EXPECT_EQ(window.image->GetWidth(), 8);
    EXPECT_EQ(window.image->GetHeight(), 8);
    const Snapshot cropped = Snap();
    // The first cropped row must equal the 8 pixels at (3, 4) of the old picture, which start at
    // byte (4 * 30 + 3) * 4 = 492 and take 32 bytes.
    EXPECT_EQ(0, std::memcmp(cropped.bytes.data(), before.bytes.data() + (4 * 30 + 3) * 4, 8 * 4));
    EXPECT_GE(window.mainRepaints, 1);
    crop.Undo();
    EXPECT_EQ(window.image->GetWidth(), 30);
    EXPECT_EQ(Snap(), before);
}

TEST_F(Framework, CropToolDragsACornerAndNudgesEdges) {
    CVirtualImage& img = MakeImage(40, 30, kGrey8);
    img.SetSelection({10, 10, 20, 20});
    CCropOperation crop(window, img);
    // The same rectangle is passed twice below, so mouse positions and image pixels coincide.
    const Rect view{0, 0, 40, 30};
    EXPECT_EQ(CropHandleAt(crop.Selection(), view, view, 19, 21), CropHandle::BottomRight);
    EXPECT_EQ(CropHandleAt(crop.Selection(), view, view, 15, 15), CropHandle::None);
    // Handles of a corner at the image's edge are moved inside the client area.
    EXPECT_EQ(CropHandleAt({0, 0, 40, 30}, view, view, 1, 1), CropHandle::TopLeft);
    EXPECT_EQ(CropHandleAt({0, 0, 40, 30}, view, view, 38, 28), CropHandle::BottomRight);
    // A tiny selection: overlapping handles, the last one tested wins.
    EXPECT_EQ(CropHandleAt({10, 10, 12, 12}, view, view, 11, 11), CropHandle::BottomRight);

    crop.StartDrag(CropHandle::BottomRight);
    // The top left corner stays at (10, 10). Releasing at y = 14 would leave a height of 4, so the
    // bottom edge goes to 18.
    crop.OnMouseUp(25, 14);
    EXPECT_EQ(img.GetSelection(), (ImageRect{10, 10, 25, 18}));  // at least 8 high
    crop.StartDrag(CropHandle::TopLeft);
    crop.OnMouseUp(35, 29);  // past the fixed corner: normalised
    EXPECT_EQ(img.GetSelection(), (ImageRect{25, 18, 35, 29}));

    // An edge already at the picture's border stays where it is; the next two calls move an edge
    // by one pixel.
    EXPECT_EQ(NudgeSelection({0, 0, 40, 30}, CropNudge::TopUp, 40, 30), (Rect{0, 0, 40, 30}));
    EXPECT_EQ(NudgeSelection({1, 1, 39, 29}, CropNudge::LeftLeft, 40, 30), (Rect{0, 1, 39, 29}));
    EXPECT_EQ(NudgeSelection({1, 1, 39, 29}, CropNudge::RightRight, 40, 30), (Rect{1, 1, 40, 29}));
    EXPECT_EQ(NudgeSelection({1, 1, 39, 30}, CropNudge::BottomDown, 40, 30), (Rect{1, 1, 39, 30}));
    // Widening gives {38, 28, 46, 36}; shifting back by 6 both ways puts it inside the 40 x 30
    // picture.
    EXPECT_EQ(SelectionBetween(38, 28, 39, 29, 40, 30), (Rect{32, 22, 40, 30}));
}

TEST_F(Framework, PreviewsThenCancelRestoreThePixels) {
    CVirtualImage& img = MakeImage(20, 20, kRgb32);
    img.SetSelection({2, 2, 14, 14});
    const Snapshot before = Snap();
    CLineArtOperation op(window, img, 10);
    // Before the first Do there is nothing on the picture that matches the threshold, so the
    // operation counts as changed.
    EXPECT_TRUE(op.Changed());
    op.Do();
    EXPECT_FALSE(op.Changed());
    for (int t : {40, 200, 128}) {
        op.SetThreshold(t);
        EXPECT_TRUE(op.Changed());
        op.Do();
    }
    // One undo after four previews must bring back the original, so the backup has to keep the
    // pixels from before the first Do and not those of an earlier preview.
    op.Undo();
    EXPECT_EQ(Snap(), before);
}

TEST_F(Framework, MonoReplacesTheWholeImageAndRepaintsTheMainWindow) {
    CVirtualImage& img = MakeImage(12, 10, kRgb32);
    img.SetSelection({2, 2, 10, 10});
    CMonoOperation op(window, img);
    op.Do();
    EXPECT_EQ(window.image->GetType(), kGrey8);
    // The width stays 12 although 8 columns are selected: the conversion ignores the selection.
    EXPECT_EQ(window.image->GetWidth(), 12);
    EXPECT_EQ(window.mainRepaints, 1);
    op.Undo();
    EXPECT_EQ(window.image->GetType(), kRgb32);
    // The undo repaints the main window as well, which raises the count from 1 to 2.
    EXPECT_EQ(window.mainRepaints, 2);
}

TEST_F(Framework, TextToolPlacesSizesAndPaints) {
    CVirtualImage& img = MakeImage(40, 30, kRgb32);
    test::BlockFonts fonts;
    TextSettings settings;
    // A carriage return ends a line, so this text has two lines.
    settings.text = "AB\rC\r";
    settings.size = 200;
    settings.colour = {255, 255, 255};
    settings.antiAlias = true;
    const Snapshot before = Snap();
    CTextOperation text(window, img, 5, 6, settings, fonts);
    ASSERT_TRUE(text.HasMask());
    // Ink box of the block font: 5 x 9 from (0, 1).
    EXPECT_EQ(text.TextRect(), (Rect{5, 6, 10, 15}));
    EXPECT_EQ(img.GetSelection(), (ImageRect{5, 6, 10, 15}));
    text.Larger();
    // 200 is the upper limit, and 10 below is the lower one. The test reads and sets the size
    // through its own settings object, so the operation must work on that object and not on a
    // copy.
    EXPECT_EQ(settings.size, 200);
    settings.size = 10;
    text.Smaller();
    EXPECT_EQ(settings.size, 10);
    text.Larger();
    EXPECT_EQ(settings.size, 11);

    EXPECT_EQ(text.SpotAt(6, 7), CTextOperation::Spot::Text);
    // This point is also inside the text rectangle, so the size box takes precedence over the
    // text.
    EXPECT_EQ(text.SpotAt(8, 13), CTextOperation::Spot::SizeBox);
    EXPECT_EQ(text.SpotAt(0, 0), CTextOperation::Spot::Elsewhere);
    text.OnMouseDown(6, 7);
    text.OnMouseUp(16, 9);
    // The drag from (6, 7) to (16, 9) moves the text by (10, 2), so {5, 6, 10, 15} becomes this
    // rectangle.
    EXPECT_EQ(text.TextRect(), (Rect{15, 8, 20, 17}));

    text.Do();
    ASSERT_TRUE(text.HasBackup());
    const Snapshot painted = Snap();
    // Reads one colour byte of a pixel, at 4 bytes per pixel and 40 pixels per row.
    auto px = [&](const Snapshot& s, int x, int y, int c) { return s.bytes[(static_cast<size_t>(y) * 40 + x) * 4 + c]; };
    EXPECT_EQ(px(painted, 15, 9, 1), 255);  // "A" ink
    // The gap between "A" and "B": two side and four diagonal neighbours are
    // ink, w = 14, coverage 14/20.
    EXPECT_EQ(px(painted, 17, 9, 1), (255 * 14 + px(before, 17, 9, 1) * 6) / 20);
    text.Undo();
    EXPECT_EQ(Snap(), before);
    EXPECT_TRUE(window.alerts.empty());
}

TEST_F(Framework, TextLargerThanTheImageIsClipped) {
    CVirtualImage& img = MakeImage(10, 10, kGrey8);
    test::BlockFonts fonts;
    TextSettings settings;
    settings.text = "ABCDEFG\r";
    CTextOperation text(window, img, 3, 3, settings, fonts);
    // Order matters here: the beep comes before the alert.
    EXPECT_THAT(window.alerts, ElementsAre(test::FakeWindow::kBeep, kAlertTextClipped));
    EXPECT_EQ(text.TextRect(), (Rect{1, 3, 9, 7}));
    fonts.fail = true;
    // Changing the size builds the mask again. With the fonts failing, the old mask must not
    // survive, and the alert is looked up at the end of a list that already holds the two entries
    // from above.
    text.Larger();
    EXPECT_FALSE(text.HasMask());
    EXPECT_EQ(window.alerts.back(), kAlertNoMemoryText);
}

}  // namespace
}  // namespace orv::imaging

namespace orv::imaging {
namespace {

// A window showing the image at twice its size, scrolled by (10, 4).
struct ZoomedWindow : test::FakeWindow {
    // Halving drops odd client pixels, so a round trip can move a point by one: client x 15
    // becomes image x 12, which maps back to 14.
    Rect ClientToImage(const Rect& r) override { return {(r.left + 10) / 2, (r.top + 4) / 2, (r.right + 10) / 2, (r.bottom + 4) / 2}; }
    Rect ImageToClient(const Rect& r) override { return {r.left * 2 - 10, r.top * 2 - 4, r.right * 2 - 10, r.bottom * 2 - 4}; }
    // Through the mapping above, this area shows image columns 5 to 35 and rows 2 to 22.
    Rect ClientArea() override { return {0, 0, 60, 40}; }
    void ScrollToward(int x, int y) override { scrolls.emplace_back(x, y); }
    void DrawFocusRect(const Rect& r) override { focus.push_back(r); }
    void DrawSelection() override { ++selectionDraws; }
    std::vector<std::pair<int, int>> scrolls;
    std::vector<Rect> focus;
    int selectionDraws = 0;
};

TEST_F(Framework, SelectToolFormsAnImageRectangleOfAtLeastEightPixels) {
    ZoomedWindow zoomed;
    // This window is not the one the fixture prepared, so it has to be given the memory pool by
    // hand.
    zoomed.memory = &memory;
    CVirtualImage& img = MakeImage(40, 30, kGrey8);
    img.SetSelection({1, 1, 20, 20});
    CSelectTool tool(zoomed, img);
    EXPECT_EQ(tool.GetId(), kOpSelect);
    tool.OnMouseDown(20, 10);
    EXPECT_TRUE(img.GetSelection().IsEmpty());
    tool.OnMouseMove(24, 12);  // a tiny drag: widened to 8 x 8 image pixels
    // The anchor (20, 10) is image point (15, 7) and the mouse is at (17, 8). The 2 x 1 drag grows
    // to 8 x 8 from the anchor.
    EXPECT_EQ(tool.Current(), (Rect{15, 7, 23, 15}));
    tool.OnMouseMove(100, 90);  // clamped to the client area, then inside the image
    // (100, 90) is clamped to (60, 40), which is image point (35, 22).
    EXPECT_EQ(tool.Current(), (Rect{15, 7, 35, 22}));
    // The window is told the point before clamping.
    EXPECT_THAT(zoomed.scrolls.back(), (std::pair{100, 90}));
    tool.OnMouseUp(100, 90);
    EXPECT_EQ(img.GetSelection(), (ImageRect{15, 7, 35, 22}));
    // Each focus rectangle drawn was erased again by drawing it once more.
    ASSERT_EQ(zoomed.focus.size(), 4u);
    // The first move draws one frame, the second erases it and draws another, and the mouse-up
    // erases that, which makes the four calls.
    EXPECT_EQ(zoomed.focus[0], zoomed.focus[1]);
    EXPECT_EQ(zoomed.focus[2], zoomed.focus[3]);
    // One redraw for clearing the old selection on mouse-down and one for showing the new one on
    // mouse-up.
    EXPECT_EQ(zoomed.selectionDraws, 2);
    // Widening gives {38, 27, 46, 35}; the overshoot of 6 and 5 is taken off the left and top
    // edges.
    EXPECT_EQ(SelectionRect(38, 27, 39, 29, 40, 30), (Rect{32, 22, 40, 30}));
}

}  // namespace
}  // namespace orv::imaging
