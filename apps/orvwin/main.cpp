// orvwin: the Windows digitizer program on the Windows-like layer.
#include "card_probe.h"
#include "machine.h"
#include "runner.h"
#include "source_host.h"

#include "clock/clock.h"
#include "winapp/alerts.h"
#include "winapp/digitizer_app.h"
#include "winapp/seams.h"
#include "win/automation.h"
#include "win/user.h"

#include <CLI/CLI.hpp>

#include <fstream>
#include <iostream>
#include <sstream>

using namespace orv;

int main(int argc, char** argv)
{
    CLI::App cli{"ORV-Windows: the still-video digitizer program"};
    const config::Schema schema = orvwin::WinSchema();
    config::CommandLine commandLine(schema, cli);
    std::string scriptPath;
    cli.add_option("--script", scriptPath, "automation script: command, answer, key, click, wait, screenshot, quit");
    CLI11_PARSE(cli, argc, argv);

    config::Config config;
    std::vector<orvwin::ScriptStep> steps;
    try {
        // The settings and the script are both read before the clock or the Windows layer is
        // touched, so a mistake in either ends the run with the same status and nothing started.
        config = commandLine.finish();
        if (!scriptPath.empty()) {
            std::ifstream in(scriptPath);
            if (!in)
                throw orvwin::ScriptError(scriptPath + ": cannot read");
            std::ostringstream text;
            text << in.rdbuf();
            steps = orvwin::ParseScript(text.str(), scriptPath);
        }
    } catch (const config::ConfigError& e) {
        std::cerr << "orvwin: " << e.what() << "\n";
        return config::kExitBadConfig;
    } catch (const orvwin::ScriptError& e) {
        std::cerr << "orvwin: " << e.what() << "\n";
        return config::kExitBadConfig;
    }

    std::shared_ptr<clock::Clock> clock;
    if (config::clockKind(config) == config::ClockKind::Virtual)
        clock = std::make_shared<clock::VirtualClock>();
    else
        clock = std::make_shared<clock::RealClock>();
    // The probe and the source host are later given plain references to this clock, so it has to
    // outlive their use of it.
    clock::install(clock);

    // Applied before the host application and the program are created, so that both start with the
    // chosen screen, version and memory.
    orvwin::ApplyWinConfig(config);
    win::EnsureHostApplication();
    win::SetApplicationIcon(1);
    // std::endl flushes after each line, so the log is complete up to the point where a run stops.
    win::Automation::instance().setLog([](const std::string& line) { std::cerr << line << std::endl; });
    winapp::InstallInternalErrorBox();
    try {
        winapp::seams().card = orvwin::MakeCardProbe(config, *clock);
        // The card is looked up at each call, not stored: none has been probed yet at this point,
        // and every new probe replaces the one before.
        winapp::seams().source = orvwin::MakeSourceHost(
            *clock, [] { return orvwin::ProbedCard(*winapp::seams().card); });
    } catch (const std::exception& e) {
        std::cerr << "orvwin: " << e.what() << "\n";
        return 1;
    }

    // The runner is started before Run, which holds control until the program ends. Being declared
    // before `app`, it also outlives it.
    orvwin::ScriptRunner runner(std::move(steps));
    runner.StartUpKeys();
    runner.Start();
    winapp::CDigitizerApp app;
    return app.Run();
}
