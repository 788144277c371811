// orvgrab: empties a still-video disk unattended. Digitizes one track or
// every picture on the disk through the card and the source and writes one
// TIFF file per picture, named by track and photo date, plus index.tsv.
//
//   orvgrab [--machine FILE] (--track N | --all) [--res full|half|quarter]
//           [--mono] [--multigrab] --out DIR
//
// The card is the simulated one unless the configuration says otherwise
// (--card host for the real card).
#include <CLI/CLI.hpp>

#include <unistd.h>

#include <iostream>
#include <memory>

#include "apps/orvgrab/grab.h"
#include "card/card.h"
#include "card/digitize/digitizer.h"
#include "clock/clock.h"
#include "config/config.h"
#include "imagemem/image_memory.h"
#include "ports/ports.h"
#include "sim/machine.h"
#include "win/kernel/system.h"

namespace {

using namespace orv;

struct StartKind {
    int kind;
    bool film;
};

StartKind startKind(const std::string& model)
{
    if (model == "tk900fa")
        return {source::kKindTK900, true};
    if (model == "tk400")
        return {source::kKindTK400, false};
    if (model == "pv700")
        return {source::kKindPV700, false};
    if (model == "deskimager" || model == "orv100")
        return {source::kKindDesk, false};
    return {source::kKindTK900, false};
}

}  // namespace

int main(int argc, char** argv)
{
    CLI::App app{"orvgrab: digitize the pictures of a still-video disk into TIFF files"};
    config::Schema schema = config::Schema::core();
    sim::addSimKeys(schema);
    config::CommandLine cmd(schema, app);

    int track = 0;
    bool all = false;
    std::string res = "full";
    grab::Options options;
    std::string out;
    auto* trackOpt = app.add_option("--track", track, "digitize this track (1 to 50)")->check(CLI::Range(1, 50));
    auto* allOpt = app.add_flag("--all", all, "digitize every picture on the disk");
    trackOpt->excludes(allOpt);
    app.add_option("--res", res, "resolution")->check(CLI::IsMember({"full", "half", "quarter"}));
    app.add_flag("--mono", options.mono, "grey pictures instead of colour");
    app.add_flag("--multigrab", options.multiGrab, "average four grabs of every component");
    app.add_option("--out", out, "output folder")->required();
    CLI11_PARSE(app, argc, argv);
    if (!all && track == 0) {
        std::cerr << "orvgrab: give --track N or --all\n";
        return config::kExitBadConfig;
    }

    config::Config cfg;
    try {
        cfg = cmd.finish();
    } catch (const config::ConfigError& e) {
        std::cerr << "orvgrab: " << e.what() << "\n";
        return config::kExitBadConfig;
    }
    if (track)
        options.track = track;
    options.code = res == "half" ? 2 : res == "quarter" ? 4 : 1;
    options.out = out;

    std::shared_ptr<clock::Clock> clk;
    if (config::clockKind(cfg) == config::ClockKind::Virtual)
        clk = std::make_shared<clock::VirtualClock>();
    else
        clk = std::make_shared<clock::RealClock>();
    clock::ScopedClock installed(clk);

    sim::CardBus bus;
    try {
        bus = sim::openCardBus(cfg, *clk);
    } catch (const std::exception& e) {
        std::cerr << "orvgrab: " << e.what() << "\n";
        return grab::kExitNoCard;
    }

    // Image backing files live in a private work folder.
    std::error_code ec;
    const auto work = std::filesystem::temp_directory_path(ec) / ("orvgrab-" + std::to_string(::getpid()));
    std::filesystem::create_directories(work, ec);
    win::SetWindowsDirectory(work);

    int status = 0;
    {
        card::Card card(*bus.io, *clk, static_cast<uint16_t>(cfg.integer("card", "base")));
        digitize::Digitizer digitizer(card, *clk);
        imagemem::CImageMemory memory;
        grab::Grabber grabber(card, *clk, digitizer, memory, std::cout, std::cerr);
        const StartKind start = startKind(cfg.string("source", "model"));
        status = grabber.run(options, start.kind, start.film);
        std::cout << grabber.entries().size() << " picture(s) written to " << options.out.string();
        if (!grabber.failedTracks().empty())
            std::cout << ", " << grabber.failedTracks().size() << " track(s) failed";
        std::cout << "\n";
    }
    std::filesystem::remove_all(work, ec);
    return status;
}
