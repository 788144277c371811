/*
 * Checks the program from outside and its parts from inside. The headless tests start the built
 * program through the shell and judge it by its exit status and the PNG it leaves; the others call
 * the key translation, the window and the input loop in this process. Tests that need files use a
 * scratch directory and remove it at the end, so one stopped by an ASSERT leaves it behind.
 */
#include "presenter.h"
#include "test_screen.h"

#include "clock/clock.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

using namespace orv;
namespace fs = std::filesystem;

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig\nleak:libQt6Gui\nleak:libdbus\n";
}

namespace {

// The process number keeps parallel runs apart, and the removal clears what an earlier process
// with the same number may have left.
fs::path scratch(const std::string& name)
{
    const fs::path p = fs::temp_directory_path() / ("orvdos_test_" + std::to_string(::getpid()) + "_" + name);
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

// The shell parses args, which is why key scripts with braces are quoted. A crash gives -1 or the
// shell's status above 128, not the 0, 1 or 2 the tests expect.
int run(const std::string& args)
{
    const int r = std::system((std::string(ORVDOS_EXE) + " " + args + " > /dev/null 2>&1").c_str());
    return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}

}  // namespace

// The headless run draws the test screen through the primitives of the
// detected adapter and writes it as a 4:3 PNG.
TEST(OrvdosHeadless, ScreenshotShowsTheTestScreen)
{
    const fs::path dir = scratch("shots");
    for (const char* adapter : {"ega", "vga", "tseng4000"}) {
        const fs::path png = dir / (std::string(adapter) + ".png");
        ASSERT_EQ(run("--headless --clock virtual --adapter " + std::string(adapter) + " --drive-c " + (dir / "c").string() +
                      " --drive-a '' --keys 'ab{Enter}' --screenshot " + png.string()),
                  0)
            << adapter;
        QImage img(QString::fromStdString(png.string()));
        ASSERT_FALSE(img.isNull()) << adapter;
        EXPECT_EQ(img.width(), 640);
        EXPECT_EQ(img.height(), 480);  // EGA's 350 lines shown at 4:3
        // The sixteen colour bars along the bottom: choice 3 is white, 0 black.
        EXPECT_EQ(img.pixel(12 + 3 * 39 + 18, 470 - 22) & 0xFFFFFF, 0xFFFFFFu) << adapter;
        // Bar i starts at x = 12 + 39 * i and is 36 wide, so + 18 is its middle. Row 448 lies in
        // the bars at 480 lines (446 to 469) and also for EGA, whose rows 316 to 339 are stretched
        // to about 433 to 466.
        EXPECT_EQ(img.pixel(12 + 18, 470 - 22) & 0xFFFFFF, 0u) << adapter;
        // The picture is there: its top left is not the desktop colour.
        EXPECT_NE(img.pixel(14, 14), img.pixel(200, 470)) << adapter;
    }
    fs::remove_all(dir);
}

// Runs that end on the console leave their text on the screen, and the
// headless screenshot shows it: the same picture as the message printed on
// a fresh machine of that adapter, and not a blank text screen.
TEST(OrvdosHeadless, RunsEndingOnTheConsoleShowTheirText)
{
    struct Case {
        const char* args;
        dos::Adapter adapter;
        const char* text;
        // Size of the picture at 4:3: a text screen 720 pixels wide gives 720 * 3 / 4 = 540 lines,
        // EGA's 640 gives 480.
        int width, height;
    };
    const Case cases[] = {
        {"--cpu 8086", dos::Adapter::Vga, "\r\nFatal Error: Error: Wrong CPU (requires 286+)\r\n$", 720, 540},
        {"--cpu 8086 --adapter ega", dos::Adapter::Ega, "\r\nFatal Error: Error: Wrong CPU (requires 286+)\r\n$", 640,
         480},
        {"x", dos::Adapter::Vga, "Usage: ORVDOS  [ No_ems ] \r\n$", 720, 540},
        {"--adapter none", dos::Adapter::None, "\r\nFatal Error: Error: Not a Supported Graphics Card\r\n$", 720, 540},
    };
    const fs::path dir = scratch("console");
    for (const Case& c : cases) {
        const fs::path png = dir / "shot.png";
        // The program exits with 1 here even when the PNG cannot be written, so a shot left by the
        // case before would hide a failed save.
        fs::remove(png);
        EXPECT_EQ(run("--headless --clock virtual --drive-c " + (dir / "c").string() + " --drive-a '' --screenshot " +
                      png.string() + " " + c.args),
                  1)
            << c.args;
        const QImage shot = QImage(QString::fromStdString(png.string())).convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(shot.isNull()) << c.args;
        EXPECT_EQ(shot.width(), c.width) << c.args;
        EXPECT_EQ(shot.height(), c.height) << c.args;

        clock::VirtualClock clk;
        dos::MachineSpec setup;
        setup.adapter = c.adapter;
        setup.drives = {{.letter = 'C', .root = dir}};
        dos::Pc pc(setup, clk);
        // Taken before the text is printed. The reference machine keeps its default CPU even for
        // the 8086 cases, as the test expects only adapter and text to decide the picture.
        const QImage blank = orvdos::screenImage(pc.video());
        pc.dos().printString(c.text);
        EXPECT_EQ(shot, orvdos::screenImage(pc.video())) << c.args;
        EXPECT_NE(shot, blank) << c.args;
    }
    fs::remove_all(dir);
}

// Exit 0 is a finished run, 1 a stop by the DOS program on its console, 2 options refused before
// the display is set up.
TEST(OrvdosHeadless, CommandLineWordsAndMachineErrors)
{
    const fs::path dir = scratch("words");
    const std::string base = "--headless --clock virtual --drive-c " + (dir / "c").string() + " --drive-a ''";
    EXPECT_EQ(run(base + " vga no_ems 1024"), 0);
    EXPECT_EQ(run(base + " x"), 1);                      // usage line
    EXPECT_EQ(run(base + " --adapter none"), 1);         // no supported adapter
    EXPECT_EQ(run(base + " --cpu 8086"), 1);             // wrong processor
    EXPECT_EQ(run(base + " --adapter cga"), 2);          // not a machine we have
    EXPECT_EQ(run(base + " --keys '{Nokey}'"), 2);
    fs::remove_all(dir);
}

// A key word has the scan code in the high byte and the character in the low one: 0x1E61 is scan
// code 1E with 'a' (61h). F3 has no character, so its low byte is 0; a modifier alone gives no key
// at all.
TEST(Presenter, HostKeysBecomeBiosKeys)
{
    EXPECT_EQ(orvdos::biosKeyFor(Qt::Key_A, Qt::NoModifier, "a"), 0x1E61);
    EXPECT_EQ(orvdos::biosKeyFor(Qt::Key_A, Qt::ShiftModifier, "A"), 0x1E41);
    EXPECT_EQ(orvdos::biosKeyFor(Qt::Key_Return, Qt::NoModifier, "\r"), dos::key::Enter);
    EXPECT_EQ(orvdos::biosKeyFor(Qt::Key_F3, Qt::NoModifier, ""), 0x3D00);
    EXPECT_EQ(orvdos::biosKeyFor(Qt::Key_PageDown, Qt::NoModifier, ""), dos::key::PgDn);
    EXPECT_EQ(orvdos::biosKeyFor(Qt::Key_C, Qt::ControlModifier, "\x03"), 0x2E03);
    EXPECT_EQ(orvdos::biosKeyFor(Qt::Key_Shift, Qt::ShiftModifier, ""), 0);
}

TEST(TestScreen, KeysAndClicksReachTheProgram)
{
    clock::VirtualClock clk;
    dos::MachineSpec setup;
    const fs::path dir = scratch("loop");
    setup.drives = {{.letter = 'C', .root = dir}};
    dos::Pc pc(setup, clk);
    dosapp::Mab mab(pc);
    mab.init("C:\\", true);
    dosapp::Display d(pc, mab);
    ASSERT_EQ(d.DetectDisplay({}), 1);
    d.LoadPalette();
    orvdos::drawTestScreen(d, mab, {"hello"});
    orvdos::InputLoop loop(d);
    // The first step resets the mouse driver. Doing it before the click keeps that reset from
    // moving the pointer afterwards.
    EXPECT_TRUE(loop.step());
    pc.keyboard().push(0x1E61);
    EXPECT_TRUE(loop.step());
    EXPECT_EQ(loop.keysSeen(), 1);
    pc.mouse().hostMoveTo(300, 300);
    pc.mouse().hostButtons(1);
    EXPECT_TRUE(loop.step());
    EXPECT_EQ(pc.video().pixelIndex(300, 300), d.colours().choiceOf(3));
    pc.keyboard().push(dos::key::Esc);
    EXPECT_FALSE(loop.step());
    mab.shutdown();
    fs::remove_all(dir);
}

TEST(Presenter, WindowFeedsKeysAndMouseAndSavesOnF12)
{
    int argc = 1;
    char name[] = "orvdos_test";
    char* argv[] = {name, nullptr};
    QApplication qt(argc, argv);
    clock::VirtualClock clk;
    dos::MachineSpec setup;
    const fs::path dir = scratch("window");
    setup.drives = {{.letter = 'C', .root = dir}};
    setup.adapter = dos::Adapter::Ega;
    dos::Pc pc(setup, clk);
    dos::Regs r;
    // Mode 10h, EGA 640 x 350, set before the window is built so its first frame has that size.
    r.ax = 0x0010;
    pc.int10(r);
    int steps = 0;
    // No event loop runs, so the timer does not fire: step is not called and frame_ stays as the
    // constructor made it, even after the switch to text mode below.
    orvdos::Presenter window(pc, [&steps] { return ++steps < 1000; });
    // The EGA screen is shown at 4:3.
    EXPECT_EQ(window.width() * 3, window.height() * 4);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Q, Qt::ShiftModifier, "Q");
    QCoreApplication::sendEvent(&window, &press);
    uint16_t k = 0;
    ASSERT_TRUE(pc.keyboard().peek(k));
    EXPECT_EQ(k, 0x1051);
    EXPECT_EQ(pc.keyboard().shiftState(), dos::shift::LeftShift);
    const QPointF at(window.width() / 2.0, window.height() / 2.0);
    QMouseEvent click(QEvent::MouseButtonPress, at, window.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &click);
    EXPECT_EQ(pc.mouse().x(), 320);
    EXPECT_EQ(pc.mouse().y(), 175);  // half of 350 lines
    r.ax = 0x0003;
    pc.int10(r);
    QCoreApplication::sendEvent(&window, &click);
    EXPECT_EQ(pc.mouse().x(), 320);
    EXPECT_EQ(pc.mouse().y(), 100);  // text mode: the driver's 200 rows
    const fs::path cwd = fs::current_path();
    // F12 saves under a relative name, so the scratch directory is made current, and left again
    // before it is removed.
    fs::current_path(dir);
    QKeyEvent f12(QEvent::KeyPress, Qt::Key_F12, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &f12);
    EXPECT_TRUE(fs::exists(dir / "orvdos-1.png"));
    fs::current_path(cwd);
    fs::remove_all(dir);
}
