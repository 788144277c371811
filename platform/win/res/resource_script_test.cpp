/*
 * Checks the resource parser through ResourceSet::parse() and the lookups. One test reads a text
 * that mixes several resource kinds and compares the fields one by one, another feeds broken texts
 * through errorOf() and compares whole messages, and the rest cover dialog controls, ids shared
 * between files, and key names. The texts are built in, so no resource files are needed.
 */
#include "win/res/resource_script.h"

#include "win/res/vkeys.h"

#include <gtest/gtest.h>

using namespace orv::win;
using namespace orv::win::res;

namespace {

// Each call starts with an empty set, so cases can reuse ids without clashing. Only ResourceError
// is caught; another exception type would fail the test by itself.
std::string errorOf(const std::string& text)
{
    ResourceSet s;
    try {
        s.parse(text, "t.rc");
    } catch (const ResourceError& e) {
        return e.what();
    }
    return "(no error)";
}

}  // namespace

TEST(ResourceScript, ParsesEveryKind)
{
    ResourceSet s;
    // A raw string hands the backslashes to the parser untouched, so its own escape handling has
    // to turn them into tabs and quotes.
    s.parse(R"(# comment
STRINGTABLE
  1 "ORV-Windows"
  5 "tab\there \"q\""
END
MENU 1000
  POPUP "&File"
    ITEM 112 "&Open...\tF2"
    SEPARATOR
    POPUP "&More"
      ITEM 9 "x"
    END
  END
END
ACCELERATORS 1000
  F2 112
  Ctrl+Z 120
  Ctrl+Shift+F12 7
END
DIALOG 210 380 140
  ICON 999 16 16 32 32
  TEXT 200 60 16 300 16 "low on ^."
  DEFBUTTON 1 16 100 80 26 "OK"
END
DIALOG 3 100 50 "Cap"
END
CURSOR 500 32 32 16 15
  PALETTE x #FF0000
  PIXELS 0 0
    x.x
  END
  POLYGON #000000 none 1 1 5 1 3 4
END
)",
            "shell.rc");
    ASSERT_NE(s.string(1), nullptr);
    EXPECT_EQ(*s.string(1), "ORV-Windows");
    EXPECT_EQ(*s.string(5), "tab\there \"q\"");
    const Menu* m = s.menu(1000);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->items.size(), 1u);
    EXPECT_EQ(m->items[0].text, "&File");
    ASSERT_EQ(m->items[0].items.size(), 3u);
    EXPECT_EQ(m->items[0].items[0].text, "&Open...\tF2");
    EXPECT_EQ(m->items[0].items[1].kind, MenuItem::Kind::Separator);
    EXPECT_EQ(m->items[0].items[2].items[0].id, 9);
    const AcceleratorTable* a = s.accelerators(1000);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->entries.size(), 3u);
    // Function keys count up from VK_F1, so F2 is one above it and F12 eleven.
    EXPECT_EQ(a->entries[0].virtualKey, VK_F1 + 1);
    EXPECT_EQ(a->entries[1].virtualKey, 'Z');
    EXPECT_EQ(a->entries[1].modifiers, kAccelCtrl);
    EXPECT_EQ(a->entries[2].modifiers, kAccelCtrl | kAccelShift);
    EXPECT_EQ(a->entries[2].virtualKey, VK_F1 + 11);
    const DialogTemplate* d = s.dialog(210);
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(d->caption.has_value());
    ASSERT_NE(d->find(200), nullptr);
    EXPECT_EQ(d->find(200)->text, "low on ^.");
    EXPECT_EQ(d->find(1)->kind, Control::Kind::DefaultButton);
    EXPECT_EQ(s.dialog(3)->caption.value_or(""), "Cap");
    const Image* c = s.image(Image::Kind::Cursor, 500);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->hotY, 15);
    // Two steps, not three: PALETTE only fills the table, leaving PIXELS and POLYGON.
    ASSERT_EQ(c->ops.size(), 2u);
    EXPECT_EQ(c->ops[0].rows[0], "x.x");
    // Six digits imply full alpha, while none in the polygon gives a brush of 0.
    EXPECT_EQ(c->ops[0].palette.at('x'), 0xFFFF0000u);
    EXPECT_EQ(c->ops[1].brush, 0u);
    // The kind is part of the key, so the cursor's id is not found as a bitmap.
    EXPECT_EQ(s.image(Image::Kind::Bitmap, 500), nullptr);
}

TEST(ResourceScript, ErrorsNameFileLineAndCause)
{
    const std::pair<std::string, std::string> cases[] = {
        {"MENU 5\n  ITEM 1 \"a\"\n", "t.rc:2: missing END"},
        {"STRINGTABLE\n 1 \"a\n", "t.rc:2: unterminated string"},
        {"STRINGTABLE\n x \"a\"\nEND\n", "t.rc:2: not a number: x"},
        {"ACCELERATORS 1\n  Hyper+Z 3\nEND\n", "t.rc:2: unknown modifier Hyper"},
        {"ACCELERATORS 1\n  F13 3\nEND\n", "t.rc:2: unknown key F13"},
        {"DIALOG 1 10 10\n  SLIDER 1 0 0 5 5\nEND\n", "t.rc:2: unknown control kind SLIDER"},
        {"DIALOG 1 10 10\n  TEXT 1 0 0 0 5 \"a\"\nEND\n", "t.rc:2: control size must be positive"},
        {"BITMAP 1 8 8\n  RECT 0 0 4 4 red none\nEND\n", "t.rc:2: colour must be #RRGGBB, #AARRGGBB or none: red"},
        {"BITMAP 1 8 8\n  PIXELS 0 0\n    ab\n  END\nEND\n", "t.rc:3: pixel character not in palette: a"},
        {"BITMAP 1 0 8\nEND\n", "t.rc:1: image size out of range"},
        {"WIDGET 1\n", "t.rc:1: unknown resource kind WIDGET"},
        {"STRINGTABLE\n 1 \"a\"\n 1 \"b\"\nEND\n", "t.rc:3: string 1 defined twice"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(errorOf(text), expected) << text;
}

TEST(ResourceScript, RadioGroupsScrollBarsAndPaintedControls)
{
    ResourceSet s;
    s.parse(R"(DIALOG 5 200 200
  RADIO 10 0 0 80 20 "&One"
  RADIO 11 0 20 80 20 "&Two" group
  SCROLLBAR 12 0 40 100 16
  MEDIT 13 0 60 100 60 ""
  USER 14 0 120 50 20
END
)",
            "t.rc");
    const DialogTemplate* d = s.dialog(5);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->find(10)->kind, Control::Kind::Radio);
    // The mark sits on the control that begins a new group, so only the second button has it.
    EXPECT_FALSE(d->find(10)->groupStart);
    EXPECT_TRUE(d->find(11)->groupStart);
    EXPECT_EQ(d->find(11)->text, "&Two");
    EXPECT_EQ(d->find(12)->kind, Control::Kind::ScrollBar);
    EXPECT_EQ(d->find(13)->kind, Control::Kind::MultiEdit);
    EXPECT_EQ(d->find(14)->kind, Control::Kind::User);
    // RADIO, five numbers and the text make seven fields, so the stray word is field 8.
    EXPECT_EQ(errorOf("DIALOG 1 10 10\n  RADIO 1 0 0 5 5 \"a\" grouped\nEND\n"),
              "t.rc:2: expected a quoted text or the word group at field 8");
}

TEST(ResourceScript, SameIdInTwoFilesIsAnError)
{
    ResourceSet s;
    s.parse("DIALOG 300 10 10\nEND\n", "a.rc");
    s.parse("DIALOG 301 10 10\nEND\n", "b.rc");
    // Each parse() call has its own Parser, so the clash between c.rc and a.rc shows that ids are
    // checked against the whole set.
    EXPECT_THROW(s.parse("DIALOG 300 10 10\nEND\n", "c.rc"), ResourceError);
    // The failed parse leaves entries from earlier files in place.
    EXPECT_NE(s.dialog(301), nullptr);
}

TEST(ResourceScript, KeyNames)
{
    EXPECT_EQ(virtualKeyByName("CLEAR"), VK_CLEAR);
    EXPECT_EQ(virtualKeyByName("F5"), VK_F1 + 4);
    EXPECT_EQ(virtualKeyByName("7"), '7');
    // Single letters count only as capitals, and function keys start at 1.
    EXPECT_EQ(virtualKeyByName("z"), std::nullopt);
    EXPECT_EQ(virtualKeyByName("F0"), std::nullopt);
}
