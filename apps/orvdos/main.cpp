// ORVDOS on the emulated PC. Options configure the machine and the
// presenter; the words after them are the DOS program's own command line.
//
//   orvdos [--adapter vga|...] [--no-mouse] [--no-ems] [--far-heap BYTES] [--cpu 286]
//          [--headless --keys "..." --screenshot FILE.png] [DOS words ...]
#include "presenter.h"
#include "test_screen.h"

#include "clock/clock.h"
#include "config/config.h"
#include "dos/pc.h"
#include "dosapp/display/display.h"
#include "dosapp/memory/mab.h"

#include <CLI/CLI.hpp>
#include <QApplication>

#include <cctype>
#include <cstdio>
#include <iostream>

using namespace orv;

namespace {

// EMS starts on and a word can only turn it off, while the adapter words only turn options on. No
// word undoes another.
struct Words {
    dosapp::DisplayOptions display;
    bool ems = true;
};

// Only the first character of a word counts; words are read last to first.
bool parseWords(const std::vector<std::string>& words, Words& out)
{
    // Since words only set flags, the order decides just what is set when a bad word stops the
    // loop: for "vga x ega" the ega flag is on and vga is not read.
    for (auto it = words.rbegin(); it != words.rend(); ++it) {
        // The cast keeps toupper defined for bytes above 127. An empty word is read as a space and
        // so ends in the refusal below.
        switch (std::toupper(static_cast<unsigned char>(it->empty() ? ' ' : (*it)[0]))) {
        case 'N':
            out.ems = false;
            break;
        case 'E':
            out.display.ega = true;
            break;
        case 'V':
            out.display.vga = true;
            break;
        case 'M':
            out.display.mcga = true;
            break;
        case 'S':
            out.display.vesa = true;
            break;
        case '8':
            out.display.svga800 = true;
            break;
        case '1':
            out.display.svga1024 = out.display.svga800 = true;
            break;
        default:
            return false;
        }
    }
    return true;
}

// The figures are those of the moment of the call, with sizes rounded down to whole KB (65535
// bytes give 63), so call it once display and memory are set up. It returns seven lines;
// drawTestScreen shows at most nine.
std::vector<std::string> describe(dos::Pc& pc, dosapp::Display& d, dosapp::Mab& mab)
{
    const auto& s = pc.setup();
    std::vector<std::string> lines;
    lines.push_back(std::string("Adapter: ") + dosapp::adapterCodeName(d.adapter()));
    lines.push_back(std::string("CPU: ") + (s.cpu == dos::CpuClass::I286 ? "286" : "386"));
    lines.push_back("Far heap: " + std::to_string(pc.heap().freeBytes() / 1024) + " KB");
    lines.push_back("EMS: " + std::to_string(mab.emsTotal() / 1024) + " KB (" + std::to_string(mab.emsStoreSize() / 1024) +
                    " paging)");
    lines.push_back(std::string("Mouse: ") + (s.mousePresent ? "yes" : "none"));
    std::string drives = "Drives:";
    for (uint8_t i = 0; i < 26; ++i)
        if (pc.dos().driveExists(i))
            drives += std::string(" ") + static_cast<char>('A' + i) + ":";
    lines.push_back(drives);
    lines.push_back("Esc ends, F12 saves");
    return lines;
}

}  // namespace

// LeakSanitizer finds this hook by its unmangled name, hence extern "C"; a build without the
// sanitizer does not call it.
extern "C" const char* __lsan_default_suppressions()
{
    // Qt's font and platform libraries keep caches until the process ends.
    return "leak:libfontconfig\nleak:libQt6Gui\nleak:libdbus\n";
}

int main(int argc, char** argv)
{
    CLI::App app{"ORVDOS on an emulated PC"};
    auto schema = config::Schema::core();
    dos::addMachineKeys(schema);
    config::CommandLine commandLine(schema, app);
    bool headless = false;
    std::string keys;
    std::string screenshot;
    app.add_flag("--headless", headless, "run without a window (for scripted checks)");
    app.add_option("--keys", keys, "keys to type, {Enter}-style names for special keys");
    app.add_option("--screenshot", screenshot, "PNG file of the screen at the end of a headless run");
    app.allow_extras();
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help also arrives as an exception: exit prints its text and returns 0, and for real
        // errors a nonzero status.
        return app.exit(e);
    }
    config::Config cfg;
    try {
        cfg = commandLine.finish();
    } catch (const config::ConfigError& e) {
        std::cerr << "orvdos: " << e.what() << "\n";
        return config::kExitBadConfig;
    }
    std::shared_ptr<clock::Clock> clk;
    if (config::clockKind(cfg) == config::ClockKind::Virtual)
        clk = std::make_shared<clock::VirtualClock>();
    else
        clk = std::make_shared<clock::RealClock>();
    clock::install(clk);

    dos::Pc pc(dos::machineFromConfig(cfg), *clk);
    pc.dos().setConsoleSink([](std::string_view s) { std::fwrite(s.data(), 1, s.size(), stdout); });
    // A run that ends on the console: a headless run still shows its screen.
    auto endOnConsole = [&](int status) {
        // A failed save is reported but leaves the status alone, so the caller still learns why
        // the run ended.
        if (headless && !screenshot.empty() && !orvdos::saveScreenshot(pc.video(), QString::fromStdString(screenshot)))
            std::cerr << "orvdos: cannot write " << screenshot << "\n";
        return status;
    };
    // Processors before the 286 store SP after the decrement on PUSH SP, later ones the value
    // before it, which is the classic way to tell them apart.
    if (pc.pushSpStoresDecremented()) {
        pc.dos().printString("\r\nFatal Error: Error: Wrong CPU (requires 286+)\r\n$");
        return endOnConsole(1);
    }
    Words words;
    if (!parseWords(app.remaining(), words)) {
        pc.dos().printString("Usage: ORVDOS  [ No_ems ] \r\n$");
        return endOnConsole(1);
    }
    std::vector<uint16_t> script;
    try {
        // Checked before the display is set up, so a bad key name ends the run without a mode
        // change.
        script = dos::parseKeyScript(keys);
    } catch (const std::invalid_argument& e) {
        std::cerr << "orvdos: " << e.what() << "\n";
        return config::kExitBadConfig;
    }

    try {
        dosapp::Mab mab(pc);
        mab.init("C:\\", words.ems);
        dosapp::Display display(pc, mab);
        if (!display.DetectDisplay(words.display)) {
            pc.dos().printString("\r\nFatal Error: Error: Not a Supported Graphics Card\r\n$");
            mab.shutdown();
            return endOnConsole(1);
        }
        display.LoadPalette();
        display.LoadColours();
        mab.setBudget(pc.heap().freeBytes());
        orvdos::drawTestScreen(display, mab, describe(pc, display, mab));
        orvdos::InputLoop loop(display);
        int status = 0;
        if (headless) {
            bool running = true;
            // Each key is handled before the next is pushed. Once Esc makes step return false, the
            // rest of the script is still queued but no longer read.
            for (uint16_t k : script) {
                pc.keyboard().push(k);
                while (running && pc.keyboard().queued())
                    running = loop.step();
            }
            // Must come before TextMode below, which would replace the picture to be saved.
            if (!screenshot.empty() && !orvdos::saveScreenshot(pc.video(), QString::fromStdString(screenshot))) {
                std::cerr << "orvdos: cannot write " << screenshot << "\n";
                status = 1;
            }
        } else {
            // Created just for a windowed run, so a headless one needs no desktop session. The
            // presenter is declared after qt and loop and so is gone before either.
            QApplication qt(argc, argv);
            pc.speaker().setSink([](uint32_t hz) {
                if (hz)
                    QApplication::beep();
            });
            for (uint16_t k : script)
                pc.keyboard().push(k);
            orvdos::Presenter presenter(pc, [&loop] { return loop.step(); });
            presenter.show();
            // Returns once the last window is closed, by the user or by the presenter when step
            // returns false.
            status = qt.exec();
        }
        mab.shutdown();
        display.TextMode();
        return status;
    } catch (const dosapp::FatalError& e) {
        // Back in text mode, the report goes to the console.
        dos::Regs r;
        // BIOS function 0 with mode 3, 80 x 25 colour text. The throw has already destroyed mab
        // and display here, so the mode is set through the BIOS directly.
        r.ax = 0x0003;
        pc.int10(r);
        pc.dos().printString("\r\nFatal Error: " + e.text + "\r\n$");
        return endOnConsole(e.code);
    }
}
