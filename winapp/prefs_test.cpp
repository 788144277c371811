/*
 * Checks the preferences block and the colour tables through the files that hold them. A
 * preferences test usually starts from the default block, changes a field, writes it behind a
 * matching checksum and loads it again, so that one property decides whether the file is taken or
 * the defaults are used. The count of alert 200 tells the two outcomes apart. The setup dialog is
 * driven by a hook that works its controls while it is shown, and the colour tests compare the
 * tables in memory with the bytes in their file.
 */
#include "prefs.h"

#include "colour_tables.h"
#include "setup_dialog.h"
#include "test_support.h"

#include <numeric>

using namespace orv::win;
using namespace orv::winapp;

namespace {

class PrefsTest : public orv::winapp::testing::ShellTest {
protected:
    std::vector<uint8_t> defaults() const
    {
        std::vector<uint8_t> b(kPrefsSize);
        FillDefaults(b.data());
        return b;
    }
    // A sound file holding `block`.
    void writePrefs(const std::vector<uint8_t>& block) const
    {
        // The file starts with the block's 16-bit sum, low byte first, and the block follows at
        // offset 2. A sum of 959 (0x03BF) is stored as BF 03. Tests that patch the file directly
        // must therefore add 2 to a field's offset.
        std::vector<uint8_t> f(2);
        const uint16_t sum = PrefsChecksum(block.data(), block.size());
        f[0] = static_cast<uint8_t>(sum);
        f[1] = static_cast<uint8_t>(sum >> 8);
        f.insert(f.end(), block.begin(), block.end());
        write("ORVWIN.PRF", f);
    }
    std::vector<uint8_t> load()
    {
        // The 0xEE fill makes bytes that the loader fails to write stand out, because a word left
        // alone reads as 0xEEEE and not as a plausible zero.
        std::vector<uint8_t> b(kPrefsSize, 0xEE);
        LoadPreferences(b.data());
        return b;
    }
    int count(int id) const
    {
        const auto ids = shown();
        return static_cast<int>(std::count(ids.begin(), ids.end(), id));
    }
};

}  // namespace

TEST(PrefsChecksum, SumsBytesModulo65536)
{
    std::vector<uint8_t> b(kPrefsSize, 0);
    b[400] = 255;
    EXPECT_EQ(PrefsChecksum(b.data(), b.size()), 255);
    std::fill(b.begin(), b.end(), 1);
    // With every byte set to 1 the sum equals the length, so this also pins the block size at 959.
    EXPECT_EQ(PrefsChecksum(b.data(), b.size()), 959);
    std::fill(b.begin(), b.end(), 255);
    // 959 * 255 is 244545, which wraps to 47937; a sum kept in more than 16 bits would fail here.
    EXPECT_EQ(PrefsChecksum(b.data(), b.size()), (959 * 255) % 65536);
}

TEST_F(PrefsTest, DefaultsHoldTheDocumentedValues)
{
    // The screen must be set before the defaults are built, because the font height depends on its
    // dots per inch: 36 * 120 / 72 = 60. It is negative because Windows takes a negative height as
    // character height, not cell height.
    SetScreen(ScreenSettings{ScreenFormat::TrueColour, 1024, 768, 120});
    const auto b = defaults();
    EXPECT_EQ(GetWord(b.data(), pref::kTextFont), -60);  // 36 points at 120 dots per inch
    EXPECT_EQ(GetWord(b.data(), pref::kTextFont + 8), 700);
    EXPECT_STREQ(reinterpret_cast<const char*>(b.data() + pref::kTextFontFace), "System");
    EXPECT_STREQ(reinterpret_cast<const char*>(b.data() + pref::kText), "ORV-Windows");
    EXPECT_EQ(GetWord(b.data(), pref::kBaseIndex), 4);
    EXPECT_EQ(GetWord(b.data(), pref::kFillTop + 4), 255);
    EXPECT_EQ(GetWord(b.data(), pref::kFillBottom), 255);
    EXPECT_EQ(GetLong(b.data(), pref::kSaveResolution), 72);
    EXPECT_EQ(GetWord(b.data(), pref::kReserved747 + 2), -1);
    EXPECT_EQ(GetWord(b.data(), pref::kDiskWindowRect + 4), 0x7FFF);
    EXPECT_EQ(GetWord(b.data(), pref::kReserved947 + 10), 72);
    EXPECT_EQ(GetWord(b.data(), pref::kNewType), 3);
}

TEST_F(PrefsTest, MissingOrDamagedFileGivesDefaultsWrittenAtOnce)
{
    auto changedByte = defaults();
    // A width of 640 marks the file's own block. If a damaged file were accepted, the load would
    // return 640 instead of the default 300.
    SetWord(changedByte.data(), pref::kNewWidth, 640);
    // The two zero-filled files are one byte too short and one too long. Their bytes sum to 0 and
    // their stored sum is 0 as well, so only the length check can reject them. The last case keeps
    // the right length and flips one bit, which shifts the sum by one and leaves the stored value
    // stale.
    const std::function<void()> damage[] = {
        [] {},  // no file at all
        [&] { write("ORVWIN.PRF", std::vector<uint8_t>(960, 0)); },
        [&] { write("ORVWIN.PRF", std::vector<uint8_t>(962, 0)); },
        [&] {
            writePrefs(changedByte);
            auto f = read("ORVWIN.PRF");
            f[2 + 500] ^= 1;
            write("ORVWIN.PRF", f);
        },
    };
    for (size_t i = 0; i < std::size(damage); ++i) {
        // The previous round's load left a sound default file behind, and the case without a file
        // needs it gone. The reset clears the shown alerts, so the count below covers this round
        // alone.
        std::filesystem::remove(file("ORVWIN.PRF"));
        Automation::instance().reset();
        Automation::instance().setUnanswered(1);
        damage[i]();
        const auto b = load();
        EXPECT_EQ(count(200), 1) << i;
        EXPECT_EQ(GetWord(b.data(), pref::kNewWidth), 300) << i;
        const auto f = read("ORVWIN.PRF");
        ASSERT_EQ(f.size(), kPrefsFileSize) << i;
        const auto d = defaults();
        EXPECT_TRUE(std::equal(d.begin(), d.end(), f.begin() + 2)) << i;
        EXPECT_EQ(f[0] | f[1] << 8, PrefsChecksum(d.data(), d.size())) << i;
    }
}

TEST_F(PrefsTest, SoundFileLoadsUnchangedAndOutOfRangeGivesDefaults)
{
    auto centre = defaults();
    SetWord(centre.data(), pref::kTextAlign, 2);
    SetWord(centre.data(), pref::kNewWidth, 640);
    writePrefs(centre);
    auto b = load();
    EXPECT_EQ(count(200), 0);
    EXPECT_EQ(GetWord(b.data(), pref::kTextAlign), 2);
    EXPECT_EQ(GetWord(b.data(), pref::kNewWidth), 640);

    // These values lie outside what the loader accepts, such as base index 8 when the list of
    // addresses ends at 7. `writePrefs` computes a fresh sum for them, so the range check alone
    // can turn the file down. One bad field discards the whole block: the valid width of 640 falls
    // back to 300 too.
    for (const auto& [field, value] : {std::pair{pref::kBaseIndex, 8}, {pref::kSourceKind, 4}, {pref::kNewType, 1}}) {
        Automation::instance().reset();
        Automation::instance().setUnanswered(1);
        auto bad = centre;
        SetWord(bad.data(), field, static_cast<int16_t>(value));
        writePrefs(bad);
        b = load();
        EXPECT_EQ(count(200), 1) << field;
        EXPECT_EQ(GetWord(b.data(), pref::kNewWidth), 300) << field;
        // Not written back before exit.
        EXPECT_EQ(GetWord(read("ORVWIN.PRF").data() + 2, field), value) << field;
    }
}

TEST_F(PrefsTest, ReservedFieldsReadZeroAfterEveryLoad)
{
    auto block = defaults();
    // The sum covers the 5 and the 6, so the file is sound and the zeros must come from the loader
    // clearing these fields.
    SetWord(block.data(), pref::kReserved753, 5);
    SetWord(block.data(), pref::kReserved761, 6);
    writePrefs(block);
    const auto b = load();
    EXPECT_EQ(GetWord(b.data(), pref::kReserved753), 0);
    EXPECT_EQ(GetWord(b.data(), pref::kReserved761), 0);
}

TEST_F(PrefsTest, ClearKeyAtStartGivesDefaultsAndLeavesTheFile)
{
    auto block = defaults();
    SetWord(block.data(), pref::kNewWidth, 640);
    writePrefs(block);
    const auto before = read("ORVWIN.PRF");
    // The key is waiting in the queue before the load starts, which is how the loader finds it.
    // Unlike a damaged file, this one must stay byte for byte the same.
    PostMessage(nullptr, WM_KEYDOWN, VK_CLEAR, 0);
    const auto b = load();
    EXPECT_EQ(count(200), 1);
    EXPECT_EQ(GetWord(b.data(), pref::kNewWidth), 300);
    EXPECT_EQ(read("ORVWIN.PRF"), before);
    // Another key first in the queue does not count.
    ClearMessageQueue();
    Automation::instance().reset();
    PostMessage(nullptr, WM_KEYDOWN, 'A', 0);
    PostMessage(nullptr, WM_KEYDOWN, VK_CLEAR, 0);
    EXPECT_EQ(GetWord(load().data(), pref::kNewWidth), 640);
}

TEST_F(PrefsTest, UnwritableDirectoryGivesDefaultsWithOneAlert)
{
    write("blocker", {1});
    // The directory lies beneath a regular file, so neither opening nor creating the preferences
    // file can succeed there.
    SetWindowsDirectory(dir_ / "blocker" / "windows");
    const auto b = load();
    EXPECT_EQ(shown(), std::vector<int>{200});
    EXPECT_EQ(GetWord(b.data(), pref::kBaseIndex), 4);
    SavePreferences(b.data());  // silent after the second attempt
    EXPECT_EQ(shown(), std::vector<int>{200});
}

TEST_F(PrefsTest, SaveMakesTheFileWhenItIsMissingAndReplacesItsContent)
{
    auto block = defaults();
    SetWord(block.data(), pref::kNewHeight, 480);
    SavePreferences(block.data());
    auto f = read("ORVWIN.PRF");
    ASSERT_EQ(f.size(), kPrefsFileSize);
    EXPECT_EQ(GetWord(f.data() + 2, pref::kNewHeight), 480);
    // The old file is longer than a preferences file, so the save has to cut it to size and not
    // just overwrite its start.
    write("ORVWIN.PRF", std::vector<uint8_t>(5000, 7));
    SavePreferences(block.data());
    f = read("ORVWIN.PRF");
    ASSERT_EQ(f.size(), kPrefsFileSize);
    EXPECT_EQ(f[0] | f[1] << 8, PrefsChecksum(block.data(), block.size()));
    EXPECT_EQ(GetWord(load().data(), pref::kNewHeight), 480);
}

TEST_F(PrefsTest, SetupDialogEditsACopyAndShowsTheRestartNoteInMenuMode)
{
    auto block = defaults();
    std::vector<std::string> notes;
    std::vector<std::string> items;
    // The hook runs in both dialogs below. It moves the list from 4 to 6, back to 4 and again to
    // 6, reading the note on the way, so the dialog closes with index 6 chosen and MultiGrab
    // ticked.
    Automation::instance().setShownHook([&](CModalDialog& d) {
        if (d.TemplateId() != 300)
            return;
        for (int i = 0; i < d.ListGetCount(240); ++i)
            items.push_back(d.ListGetText(240, i));
        notes.push_back(d.GetDlgItemText(250));
        d.ChooseListItem(240, 6);
        notes.push_back(d.GetDlgItemText(250));
        d.ChooseListItem(240, 4);
        notes.push_back(d.GetDlgItemText(250));
        d.ChooseListItem(240, 6);
        d.PressButton(200);  // tick MultiGrab
    });
    answer(300, IDCANCEL);
    EXPECT_EQ(ShowSetupDialog(block.data(), SetupMode::Menu, nullptr), IDCANCEL);
    EXPECT_EQ(items, (std::vector<std::string>{"220h", "240h", "260h", "280h", "300h", "320h", "340h", "360h"}));
    const std::string note = "Changes to the base address will only take effect after restarting ORV-Windows.";
    EXPECT_EQ(notes, (std::vector<std::string>{"", note, ""}));
    // Cancel must leave the block as it was, although the controls had changed.
    EXPECT_EQ(GetWord(block.data(), pref::kBaseIndex), 4);
    EXPECT_EQ(GetWord(block.data(), pref::kMultiGrab), 0);

    notes.clear();
    answer(300, IDOK);
    EXPECT_EQ(ShowSetupDialog(block.data(), SetupMode::StartUp, nullptr), IDOK);
    EXPECT_EQ(notes, (std::vector<std::string>{"", "", ""}));
    EXPECT_EQ(GetWord(block.data(), pref::kBaseIndex), 6);
    EXPECT_EQ(GetWord(block.data(), pref::kMultiGrab), 1);
    // The hook never touches this box, so the default 1 has to survive the trip through the check
    // box and back.
    EXPECT_EQ(GetWord(block.data(), pref::kPhotoDates), 1);
}

namespace {

class ColourTablesTest : public orv::winapp::testing::ShellTest {
protected:
    uint32_t fileChecksum() const
    {
        const auto f = read("ORVWIN_I.PRF");
        // The checksum takes the first four bytes, low byte first. The top byte is widened to
        // unsigned before the shift, since shifting it as an int could reach the sign bit. A file
        // too short to hold it counts as 0.
        return f.size() < 4 ? 0 : static_cast<uint32_t>(f[0] | f[1] << 8 | f[2] << 16) | static_cast<uint32_t>(f[3]) << 24;
    }
};

}  // namespace

TEST_F(ColourTablesTest, PaletteChecksumRotatesAndAdds)
{
    std::array<uint8_t, 256> r{}, g{}, b{};
    EXPECT_EQ(PaletteChecksum(r, g, b), 0u);
    b[255] = 1;
    EXPECT_EQ(PaletteChecksum(r, g, b), 1u);
    r[255] = 1;  // rotated twice more after red is added
    EXPECT_EQ(PaletteChecksum(r, g, b), 5u);
    r.fill(255);
    g.fill(255);
    b.fill(255);
    // After 32 rotations a bit is back where it started.
    const uint32_t s = PaletteChecksum(r, g, b);
    EXPECT_NE(s, 0u);
}

TEST_F(ColourTablesTest, SixteenColourCubeUsesOnlyTheBrightEntries)
{
    SetScreen(ScreenSettings{ScreenFormat::Planar, 640, 480, 96});
    PrepareColourTables(1);
    const ColourTables& t = colourTables();
    for (uint8_t i : t.cube)
        ASSERT_TRUE(i >= 8 && i <= 15);
    // A cube index is red * 256 + green * 16 + blue with four bits for each, so white is 4095 and
    // pure red 3840.
    EXPECT_EQ(t.cube[15 * 256 + 15 * 16 + 15], 15);  // white
    EXPECT_EQ(t.cube[15 * 256], 9);                   // red
    EXPECT_EQ(t.grey[0], 0);
    EXPECT_EQ(t.grey[255], 15);
    EXPECT_EQ(t.grey[128], 8);
    EXPECT_EQ(read("ORVWIN_I.PRF").size(), kColourTablesFileSize);
}

TEST_F(ColourTablesTest, FileIsReusedThenRebuiltAfterAPaletteChange)
{
    SetScreen(ScreenSettings{ScreenFormat::Palette, 800, 600, 96});
    PrepareColourTables(2);
    const uint32_t first = colourTables().checksum;
    EXPECT_EQ(fileChecksum(), first);
    // Lowest index wins a tie: pure black is entry 0, not the ramp's black.
    EXPECT_EQ(colourTables().grey[0], 0);

    // A matching file is read, not rebuilt.
    auto f = read("ORVWIN_I.PRF");
    // Byte 4 is the first cube entry, just after the checksum. The checksum describes the palette
    // and not the tables, so the altered file still matches, and 77 turning up in memory proves
    // that it was read.
    f[4] = 77;
    write("ORVWIN_I.PRF", f);
    PrepareColourTables(2);
    EXPECT_EQ(colourTables().cube[0], 77);

    // Another program changes the palette between two activations.
    const PALETTEENTRY red{250, 0, 0, 0};
    SetSystemPaletteEntries(100, 1, &red);
    RecheckColourTables(2);
    EXPECT_NE(colourTables().checksum, first);
    EXPECT_EQ(fileChecksum(), colourTables().checksum);
    EXPECT_EQ(read("ORVWIN_I.PRF").size(), kColourTablesFileSize);
    EXPECT_NE(read("ORVWIN_I.PRF")[4], 77);
}
