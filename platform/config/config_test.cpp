/*
 * Checks how a machine configuration is put together from schema defaults, TOML input and
 * overrides, and what the error text says when that fails. Most tests feed TOML text and an
 * override map through loadString, while the command-line test writes a real file and goes through
 * CLI11, CommandLine and finish(). Results are read back with the typed getters, so both the
 * parsed value and the precedence of its source are tested.
 */
#include "config/config.h"

#include <CLI/CLI.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

using namespace orv::config;

namespace {

Config fromText(const std::string& text, std::map<std::string, std::string> overrides = {})
{
    return loadString(Schema::core(), text, "machine.toml", overrides);
}

// The fallback text contains none of the expected fragments below, so a bad configuration that
// loads without complaint fails its case and shows why.
std::string errorOf(const std::string& text, std::map<std::string, std::string> overrides = {})
{
    try {
        fromText(text, overrides);
    } catch (const ConfigError& e) {
        return e.what();
    }
    return "(no error)";
}

}  // namespace

TEST(Config, DefaultsNeedNoFile)
{
    const Config c = load(Schema::core(), std::nullopt, {});
    EXPECT_EQ(c.string("card", "backend"), "sim");
    EXPECT_EQ(c.integer("card", "base"), 0x300);
    EXPECT_EQ(c.string("card", "standard"), "pal");
    EXPECT_EQ(c.string("source", "model"), "tk900");
    EXPECT_FALSE(c.string("source", "disk").empty());
    EXPECT_EQ(clockKind(c), ClockKind::Real);
    EXPECT_EQ(cardBackend(c), CardBackend::Sim);
    EXPECT_FALSE(c.isSet("card", "base"));
}

TEST(Config, FileThenOverrides)
{
    // The override replaces the file's 0x240, and its "260h" shows the suffix form of hexadecimal.
    // "NTSC" must come back in the lower-case spelling of the choice.
    const Config c = fromText("[card]\nbase = 0x240\nstandard = \"NTSC\"\n[clock]\nkind = \"virtual\"\n",
                              {{"card.base", "260h"}});
    EXPECT_EQ(c.integer("card", "base"), 0x260);
    EXPECT_EQ(c.string("card", "standard"), "ntsc");
    EXPECT_EQ(clockKind(c), ClockKind::Virtual);
    EXPECT_TRUE(c.isSet("card", "base"));
}

TEST(Config, BadValuesNameKeyValueAndAllowed)
{
    struct Case {
        std::string toml;
        std::map<std::string, std::string> overrides;
        std::string expected;
    };
    // 0x225 is within the range but off the grid, which runs 0x220, 0x240 and so on; 0x380 is on
    // the grid but past the maximum.
    const Case cases[] = {
        {"[card]\nbase = 0x225\n", {}, "[card] base = 0x225: allowed: 0x220 to 0x360 in steps of 0x20"},
        {"[card]\nbase = 0x380\n", {}, "[card] base = 0x380: allowed: 0x220 to 0x360 in steps of 0x20"},
        {"", {{"card.base", "zz"}}, "[card] base = \"zz\": allowed: 0x220 to 0x360"},
        {"[card]\nbackend = \"isa\"\n", {}, "[card] backend = \"isa\": allowed: sim, host, none"},
        {"", {{"card.standard", "secam"}}, "[card] standard = \"secam\": allowed: pal, ntsc"},
        {"[source]\nmodel = 7\n", {}, "[source] model = 7: allowed: tk900"},
        {"[clock]\nkind = \"virtual\"\n[card]\nbackend = \"host\"\n", {}, "allowed only with [card] backend"},
        {"[card]\nspeed = 3\n", {}, "machine.toml: [card] speed: unknown configuration key"},
        {"[video]\nbase = 3\n", {}, "[video] base: unknown configuration key"},
        {"", {{"card.colour", "1"}}, "card.colour: unknown configuration key"},
        {"[card\n", {}, "machine.toml:1:"},
        {"card = 1\n", {}, "card: not a configuration key"},
    };
    for (const Case& c : cases)
        EXPECT_NE(errorOf(c.toml, c.overrides).find(c.expected), std::string::npos)
            << c.toml << " -> " << errorOf(c.toml, c.overrides);
}

TEST(Config, CommandLineOverridesAndMachineFile)
{
    const std::string path = testing::TempDir() + "/orv_machine_" + std::to_string(::getpid()) + ".toml";
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // finish() loads the file.
    std::ofstream(path) << "[card]\nbase = 0x220\n[source]\nmodel = \"tk400\"\n";

    // CommandLine keeps a reference to the schema, so it must be a named object that outlives cl,
    // and the extra key must be added before the flags are registered.
    Schema schema = Schema::core();
    schema.add({.section = "dos",
                .name = "mouse",
                .kind = Kind::Boolean,
                .defaultValue = true,
                .flag = "--no-mouse",
                .switchValue = Value(false)});
    CLI::App app;
    CommandLine cl(schema, app);
    const char* argv[] = {"prog", "--machine", path.c_str(), "--standard", "ntsc", "--no-mouse"};
    // The count covers the program name too and must change with argv.
    app.parse(6, const_cast<char**>(argv));
    const Config c = cl.finish();
    EXPECT_EQ(c.integer("card", "base"), 0x220);
    EXPECT_EQ(c.string("source", "model"), "tk400");
    EXPECT_EQ(c.string("card", "standard"), "ntsc");
    EXPECT_FALSE(c.boolean("dos", "mouse"));
}

TEST(Config, MissingMachineFileIsAnError)
{
    EXPECT_THROW(load(Schema::core(), std::filesystem::path("/nonexistent/m.toml"), {}), ConfigError);
}
