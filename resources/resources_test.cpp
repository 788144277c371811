// Checks of the compiled-in resources as a whole: what the shell's code
// relies on being there, and the texts that must stay exactly as written.
#include "win/res/resource_script.h"

#include <gtest/gtest.h>

#include <set>

using namespace orv::win::res;

namespace {

// An alert missing from this set is not looked at by the alert test, so a new one has to be added
// here, and to kWithoutIcon too if it has no control 999.
const std::set<int> kAlertIds = {200,  202,  210,  211,  212,  2010, 2011, 2012, 2013, 3000, 3001, 3002, 3003,
                                 3004, 3005, 3007, 3008, 3009, 3010, 3012, 4000, 4003, 4004, 4005, 4013, 4014,
                                 4016, 4017, 4018, 4019, 4022, 4023, 4024, 4025, 4027, 4028, 4029, 4030, 4032};
// Alerts that show no icon (no control 999).
const std::set<int> kWithoutIcon = {200, 210, 211};

// Joins the Text controls in template order and ends each with a bar, so an empty one still shows:
// dialog 212 holds its message and one empty text, which gives two bars at the end.
std::string allTexts(const DialogTemplate& d)
{
    std::string out;
    for (const Control& c : d.controls)
        if (c.kind == Control::Kind::Text)
            out += c.text + "|";
    return out;
}

}  // namespace

TEST(Resources, EveryAlertHasItsIconSlotAndResultButtons)
{
    for (int id : kAlertIds) {
        const DialogTemplate* d = builtin().dialog(id);
        // Fatal because d is dereferenced below; it ends the whole test, so ids after the first
        // missing one are not checked.
        ASSERT_NE(d, nullptr) << id;
        // Checks both ways: 202 must have control 999, and 210 must not have it.
        EXPECT_EQ(d->find(999) != nullptr, !kWithoutIcon.count(id)) << id;
        int buttons = 0;
        for (const Control& c : d->controls) {
            if (c.kind == Control::Kind::Button || c.kind == Control::Kind::DefaultButton) {
                ++buttons;
                EXPECT_TRUE(c.id == 1 || c.id == 2 || c.id == 10) << id << " button " << c.id;
            }
            // A control may touch the right or bottom edge, since x + w equal to the dialog's
            // width passes.
            EXPECT_LE(c.x + c.w, d->w) << id << " control " << c.id;
            EXPECT_LE(c.y + c.h, d->h) << id << " control " << c.id;
        }
        EXPECT_GE(buttons, 1) << id;
    }
}

TEST(Resources, TextsKeepTheirExactSpelling)
{
    struct Case {
        int id;
        std::optional<std::string> caption;
        std::string texts;
    };
    // Odd spellings and spacing are the expected values here, so correcting a word in the resource
    // breaks the test. A nullopt caption means the template has none, which is not equal to an
    // empty one.
    const Case cases[] = {
        {3004, "Error", "A hardware I/O error occured.|"},
        {3009, "File System", "A file system error ocurred.|"},
        {3010, "Error", "An error has occurred.The operation could not be completed. |"},
        {4013, "Thumbnail  Window.",
         "Cannot create the Thumbnail image window because there is insufficient space available on the disk.|"},
        {4022, "Disk", "Disk space is running low on ^. Suggested minimum free space is 4M.|"},
        {2010, std::nullopt, "Erase the ^ selected images?|This command cannot be undone.|"},
        {202, std::nullopt, "An entry is invalid, please use a different value.|The permitted range is from ^ to @.|"},
        {212, "Error", "ORV-Windows has detected an error.||"},
    };
    for (const Case& c : cases) {
        const DialogTemplate* d = builtin().dialog(c.id);
        ASSERT_NE(d, nullptr) << c.id;
        EXPECT_EQ(d->caption, c.caption) << c.id;
        EXPECT_EQ(allTexts(*d), c.texts) << c.id;
    }
    // Ties each placeholder to its control id, which the joined texts above leave open.
    EXPECT_EQ(builtin().dialog(4022)->find(200)->text.find('^') != std::string::npos, true);
    EXPECT_EQ(builtin().dialog(2010)->find(3)->text, "Erase the ^ selected images?");
}

TEST(Resources, ShellResourcesArePresent)
{
    for (int id : {1, 2, 7, 27, 53, 54, 1006, 1007, 1008, 2001, 2002, 2011, 2012, 2013})
        EXPECT_NE(builtin().string(id), nullptr) << id;
    for (int id : {1000, 1100, 1101, 1102})
        EXPECT_NE(builtin().menu(id), nullptr) << id;
    ASSERT_NE(builtin().accelerators(1000), nullptr);
    // An exact count: adding or dropping an accelerator needs a new number here.
    EXPECT_EQ(builtin().accelerators(1000)->entries.size(), 11u);
    for (int id = 500; id <= 505; ++id)
        EXPECT_NE(builtin().image(Image::Kind::Cursor, id), nullptr) << id;
    for (int id : {1100, 1101})
        EXPECT_NE(builtin().image(Image::Kind::Bitmap, id), nullptr) << id;
    for (int id : {300, 432, 1100})
        EXPECT_NE(builtin().dialog(id), nullptr) << id;
}
