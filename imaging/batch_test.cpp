/*
 * Tests the batch flags from text to pixels. The parsing tests call ParseBatchStep directly and
 * through a CLI11 command line, checking values, refusals and order. The fixture tests run parsed
 * steps on a paged picture with ApplyBatch; one compares the bytes with the same chain of plain
 * image functions, the other expects a crop to be refused.
 */
#include "imaging/batch.h"

#include <CLI/CLI.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "imaging/filter.h"
#include "imaging/operation_test_support.h"
#include "imaging/tone.h"

namespace orv::imaging {
namespace {

using Kind = BatchStep::Kind;

// The expected steps are compared whole, so centred must be true even for kinds that do not use
// it.
TEST(BatchParse, ValuesAndErrors) {
    std::string error;
    struct Good {
        const char* flag;
        const char* value;
        BatchStep want;
    } good[] = {
        {"rotate-left", "", {Kind::RotateLeft, {}, true}},
        {"crop", "0,4,8,9", {Kind::Crop, {0, 4, 8, 9}, true}},
        {"place", "100,50,topleft", {Kind::Place, {100, 50}, false}},
        {"place", "100,50", {Kind::Place, {100, 50}, true}},
        {"contrast", "128,200", {Kind::Contrast, {128, 200}, true}},
        {"fill", "1,2,3", {Kind::Fill, {1, 2, 3}, true}},
        {"fill", "1,2,3,4,5,6", {Kind::Fill, {1, 2, 3, 4, 5, 6}, true}},
        {"line-art", "0", {Kind::LineArt, {0}, true}},
    };
    for (const auto& g : good) {
        const auto step = ParseBatchStep(g.flag, g.value, error);
        ASSERT_TRUE(step) << g.flag << " " << error;
        EXPECT_EQ(*step, g.want) << g.flag;
    }
    // Each entry breaks one rule: "0,0,7,8" has a width below 8, "1,2,3,4" is neither three nor
    // six numbers, and "10," has an empty second part.
    const std::pair<const char*, const char*> bad[] = {
        {"spin", ""},        {"crop", "1,2,3"},         {"crop", "0,0,7,8"},    {"resize", "7,100"},
        {"resize", "a,100"}, {"place", "10,10,middle"}, {"posterize", "1"},     {"contrast", "256,100"},
        {"contrast", "1,0"}, {"fill", "1,2,3,4"},       {"fill", "1,2,256"},    {"mirror", "3"},
        {"line-art", "9x"},  {"resize", "10,"},
    };
    for (const auto& [flag, value] : bad) {
        // Emptied each time, so that a message left by the case before cannot satisfy the check
        // below.
        error.clear();
        EXPECT_FALSE(ParseBatchStep(flag, value, error)) << flag << " " << value;
        EXPECT_FALSE(error.empty()) << flag;
    }
}

TEST(BatchParse, CommandLineKeepsTheOrderOfTheFlags) {
    CLI::App app;
    std::vector<BatchStep> steps;
    AddBatchOptions(app, steps);
    // The order differs from the flag table's, where mirror and resize come before invert, so
    // callbacks run in table order would fail here. The second --invert must give a step of its
    // own, and --posterize=4 covers the form with an equals sign.
    const char* argv[] = {"orvconv", "--invert", "--resize", "20,10", "--mirror", "--invert", "--posterize=4"};
    app.parse(static_cast<int>(std::size(argv)), argv);
    ASSERT_EQ(steps.size(), 5u);
    EXPECT_EQ(steps[0].kind, Kind::Invert);
    EXPECT_EQ(steps[1], (BatchStep{Kind::Resize, {20, 10}, true}));
    EXPECT_EQ(steps[2].kind, Kind::Mirror);
    EXPECT_EQ(steps[3].kind, Kind::Invert);
    EXPECT_EQ(steps[4], (BatchStep{Kind::Posterize, {4}, true}));

    CLI::App strict;
    std::vector<BatchStep> none;
    AddBatchOptions(strict, none);
    const char* badArgv[] = {"orvconv", "--crop", "1,2"};
    EXPECT_THROW(strict.parse(3, badArgv), CLI::ValidationError);
}

using Batch = test::OperationTest;

// The order matters to the result: the crop's bottom edge is 3 + 16 = 19, which passes the 18 rows
// of the starting picture but fits the 24 rows left by the rotation.
TEST_F(Batch, StepsMatchThePlainAlgorithmsInOrder) {
    MakeImage(24, 18, kRgb32);
    // The same picture in ordinary memory, run through the plain functions.
    MemoryImage expected(24, 18, kRgb32);
    {
        const test::Snapshot s = Snap();
        expected.bytes() = s.bytes;
    }
    std::string error;
    std::vector<BatchStep> steps;
    for (auto [flag, value] : std::vector<std::pair<const char*, const char*>>{
             {"rotate-left", ""}, {"crop", "2,3,12,16"}, {"invert", ""}, {"sharpen", ""}, {"resize", "9,20"},
             {"posterize", "8"}, {"mono", ""}}) {
        auto step = ParseBatchStep(flag, value, error);
        ASSERT_TRUE(step) << error;
        steps.push_back(*step);
    }
    ASSERT_TRUE(ApplyBatch(window.image, memory, steps, error)) << error;

    MemoryImage rotated(18, 24, kRgb32);
    rotateImage(expected, rotated, true, 5, nullptr);
    MemoryImage cropped(12, 16, kRgb32);
    // The plain function takes edges where the flag takes sizes: 2 + 12 = 14 and 3 + 16 = 19.
    copyRect(rotated, {2, 3, 14, 19}, cropped, nullptr);
    invertRect(cropped, cropped.fullRect(), nullptr);
    filterRect(cropped, cropped.fullRect(), FilterKind::Sharpen, nullptr);
    MemoryImage resized(9, 20, kRgb32);
    resizeImage(cropped, resized, planResize(12, 16, 9, 20, false), {}, nullptr);
    // Source and destination are the same picture here, so the tone change is made in place.
    applyTone(resized, 0, 0, resized, resized.fullRect(), ToneKind::Table, posterizeTable(8), nullptr);
    MemoryImage grey(9, 20, kGrey8);
    convertToMono(resized, grey, makeMonoTables(), nullptr);

    const test::Snapshot got = Snap();
    EXPECT_EQ(got.width, 9);
    EXPECT_EQ(got.height, 20);
    EXPECT_EQ(got.type, kGrey8);
    EXPECT_EQ(got.bytes, grey.bytes());
    EXPECT_TRUE(internalErrors.empty());
}

TEST_F(Batch, CropOutsideThePictureFails) {
    MakeImage(16, 16, kGrey8);
    std::string error;
    // Parsing succeeds because each number is in range and the picture's size is not known yet.
    // Applying it fails, since 10 + 8 = 18 passes the edge at 16.
    auto step = ParseBatchStep("crop", "10,10,8,8", error);
    ASSERT_TRUE(step);
    EXPECT_FALSE(ApplyBatch(window.image, memory, {*step}, error));
    EXPECT_THAT(error, ::testing::HasSubstr("edge"));
}

}  // namespace
}  // namespace orv::imaging
