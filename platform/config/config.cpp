/*
 * Settings are built up in layers: schema defaults first, then the machine file, then command-line
 * overrides, each replacing what came before. The schema describes the keys, and each value from a
 * file or an option is checked against its key before it is stored. Checks that span several keys
 * run last, on the finished combination. CommandLine only collects text while the parser runs; its
 * finish() hands that text to load(), which does the real work. Problems with the input are
 * reported as ConfigError.
 */
#include "config/config.h"

#include <CLI/CLI.hpp>
#include <toml++/toml.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace orv::config {

namespace {

std::string lower(std::string s)
{
    // The lambda takes an unsigned char because tolower is undefined for negative values, which
    // plain char can hold.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::string hexText(int64_t v)
{
    char buf[32];
    // A negative value would print as its 64-bit two's complement; 32 bytes hold even that.
    std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(v));
    return buf;
}

// Ids such as "card.base" are split again at the first dot, so a section name must not contain
// one.
std::string keyId(const std::string& section, const std::string& name)
{
    return section + "." + name;
}

[[noreturn]] void bad(const Key& key, const std::string& shown)
{
    throw ConfigError(key.path() + " = " + shown + ": " + describeAllowed(key));
}

// Reads decimal, 0x-prefixed and h-suffixed numbers: "0x300" and "300h" both give 768, while plain
// "300" is decimal. Underscores between digits are skipped, as in "1_000". Empty text, stray
// characters and overflow give no value, and the caller words the error.
std::optional<int64_t> parseInteger(const std::string& raw)
{
    std::string t = lower(raw);
    int base = 10;
    if (t.size() > 2 && t[0] == '0' && t[1] == 'x') {
        t = t.substr(2);
        base = 16;
    } else if (t.size() > 1 && t.back() == 'h') {
        t.pop_back();
        base = 16;
    }
    if (t.empty())
        return std::nullopt;
    bool neg = false;
    size_t i = 0;
    // A sign is accepted for decimal only; "-10h" stops at the minus, which is not a hex digit.
    if (base == 10 && t[0] == '-') {
        neg = true;
        i = 1;
    }
    if (i == t.size())
        return std::nullopt;
    int64_t v = 0;
    for (; i < t.size(); ++i) {
        const char c = t[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c == '_')
            continue;
        else
            return std::nullopt;
        // Tested before multiplying, since signed overflow is undefined. It keeps v at or below
        // INT64_MAX, so negating it at the end cannot overflow either.
        if (v > (INT64_MAX - d) / base)
            return std::nullopt;
        v = v * base + d;
    }
    return neg ? -v : v;
}

}  // namespace

// Gives the second half of an error message. For the card base it reads "allowed: 0x220 to 0x360
// in steps of 0x20".
std::string describeAllowed(const Key& key)
{
    switch (key.kind) {
    case Kind::Choice: {
        std::string s = "allowed: ";
        for (size_t i = 0; i < key.choices.size(); ++i)
            s += (i ? ", " : "") + key.choices[i];
        return s;
    }
    case Kind::Integer: {
        auto show = [&](int64_t v) { return key.hex ? hexText(v) : std::to_string(v); };
        std::string s = "allowed: " + show(key.min) + " to " + show(key.max);
        if (key.step > 1)
            s += " in steps of " + show(key.step);
        return s;
    }
    case Kind::Boolean:
        return "allowed: true or false";
    case Kind::String:
        return "allowed: a text";
    }
    return {};
}

// Goes by the type the value holds and not by the key's kind, because checkValue also uses it to
// show values of the wrong type.
std::string formatValue(const Key& key, const Value& value)
{
    if (const auto* i = std::get_if<int64_t>(&value))
        return key.hex ? hexText(*i) : std::to_string(*i);
    if (const auto* b = std::get_if<bool>(&value))
        return *b ? "true" : "false";
    return "\"" + std::get<std::string>(value) + "\"";
}

// Throws unless the value has the type of the key's kind and lies in its range. No conversion
// happens here; that is the task of parseValue and fromToml.
void checkValue(const Key& key, const Value& value)
{
    switch (key.kind) {
    case Kind::Choice: {
        const auto* s = std::get_if<std::string>(&value);
        // The comparison is exact. Both readers lower the case of choices first, so the schema
        // must list its choices in lower case.
        if (!s || std::find(key.choices.begin(), key.choices.end(), *s) == key.choices.end())
            bad(key, formatValue(key, value));
        return;
    }
    case Kind::Integer: {
        const auto* i = std::get_if<int64_t>(&value);
        // Steps count from the minimum, not from zero. With minimum 0x220 and step 0x20, 0x300 is
        // 0xE0 above it and passes; 0x310 leaves a remainder of 0x10 and fails.
        if (!i || *i < key.min || *i > key.max || (key.step > 1 && (*i - key.min) % key.step != 0))
            bad(key, formatValue(key, value));
        return;
    }
    case Kind::Boolean:
        if (!std::holds_alternative<bool>(value))
            bad(key, formatValue(key, value));
        return;
    case Kind::String:
        if (!std::holds_alternative<std::string>(value))
            bad(key, formatValue(key, value));
        return;
    }
}

// Turns option text, or quoted text from the file, into a typed value. It ends in checkValue, so
// whatever it returns is valid for the key.
Value parseValue(const Key& key, const std::string& text)
{
    Value v;
    switch (key.kind) {
    case Kind::Choice:
        v = lower(text);
        break;
    case Kind::Integer: {
        const auto i = parseInteger(text);
        if (!i)
            bad(key, "\"" + text + "\"");
        v = *i;
        break;
    }
    case Kind::Boolean: {
        const std::string t = lower(text);
        if (t == "true" || t == "on" || t == "yes" || t == "1")
            v = true;
        else if (t == "false" || t == "off" || t == "no" || t == "0")
            v = false;
        else
            bad(key, "\"" + text + "\"");
        break;
    }
    case Kind::String:
        // Free text keeps its case, which matters for file paths.
        v = text;
        break;
    }
    checkValue(key, v);
    return v;
}

Schema& Schema::add(Key key)
{
    keys_.push_back(std::move(key));
    return *this;
}

// A check returns a message to reject the configuration, or nothing to accept it. It sees final
// values only, as finishLoad runs it after the overrides.
Schema& Schema::addCheck(std::function<std::optional<std::string>(const Config&)> check)
{
    checks_.push_back(std::move(check));
    return *this;
}

// Returns null for an unknown key. Section and name are compared with their case.
const Key* Schema::find(const std::string& section, const std::string& name) const
{
    for (const Key& k : keys_)
        if (k.section == section && k.name == name)
            return &k;
    return nullptr;
}

namespace {

// An empty variable counts as unset. With only HOME=/root the result is
// /root/.local/share/orv/sample.svd; with neither variable it is relative to the current
// directory.
std::string defaultDiskPath()
{
    const char* data = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    std::filesystem::path dir = data && *data ? std::filesystem::path(data)
                                : home && *home ? std::filesystem::path(home) / ".local" / "share"
                                               : std::filesystem::path(".");
    return (dir / "orv" / "sample.svd").string();
}

}  // namespace

Schema Schema::core()
{
    Schema s;
    // Designated initialisers must follow the order in which Key declares its members. Defaults
    // are spelled in the exact type that the accessors later ask for, such as std::string or
    // int64_t.
    s.add({.section = "card",
           .name = "backend",
           .kind = Kind::Choice,
           .defaultValue = std::string("sim"),
           .flag = "--card",
           .help = "card backend: the simulated card, the real card, or none",
           .choices = {"sim", "host", "none"}});
    s.add({.section = "card",
           .name = "base",
           .kind = Kind::Integer,
           .defaultValue = int64_t{0x300},
           .flag = "--base",
           .help = "card I/O base address",
           .min = 0x220,
           .max = 0x360,
           .step = 0x20,
           .hex = true});
    s.add({.section = "card",
           .name = "standard",
           .kind = Kind::Choice,
           .defaultValue = std::string("pal"),
           .flag = "--standard",
           .help = "video standard of the card and its source",
           .choices = {"pal", "ntsc"}});
    s.add({.section = "source",
           .name = "model",
           .kind = Kind::Choice,
           .defaultValue = std::string("tk900"),
           .flag = "--source",
           .help = "still-video source cabled to the simulated card",
           .choices = {"tk900", "tk900fa", "tk400", "pv700", "deskimager", "orv100", "none"}});
    s.add({.section = "source",
           .name = "disk",
           .kind = Kind::String,
           .defaultValue = defaultDiskPath(),
           .flag = "--disk",
           .help = "disk image file in the simulated source"});
    s.add({.section = "clock",
           .name = "kind",
           .kind = Kind::Choice,
           .defaultValue = std::string("real"),
           .flag = "--clock",
           .help = "time source: real, or virtual (simulated card only)",
           .choices = {"real", "virtual"}});
    s.addCheck([](const Config& c) -> std::optional<std::string> {
        // The backend defaults to "sim", so asking for the virtual clock alone passes; adding the
        // real card or none is refused.
        if (c.string("clock", "kind") == "virtual" && c.string("card", "backend") != "sim")
            return "[clock] kind = \"virtual\": allowed only with [card] backend = \"sim\"";
        return std::nullopt;
    });
    return s;
}

// The reference points into this Config and must not outlive it. Since defaults() enters every
// schema key, the error means that the caller asked for a key the schema does not have.
const Value& Config::value(const std::string& section, const std::string& name) const
{
    const auto it = values_.find(keyId(section, name));
    if (it == values_.end())
        throw ConfigError("[" + section + "] " + name + ": not a configuration key of this program");
    return it->second.value;
}

int64_t Config::integer(const std::string& section, const std::string& name) const
{
    // Asking for a key of another kind throws std::bad_variant_access, not ConfigError: that is a
    // mistake in the program, not in the user's input.
    return std::get<int64_t>(value(section, name));
}

bool Config::boolean(const std::string& section, const std::string& name) const
{
    return std::get<bool>(value(section, name));
}

const std::string& Config::string(const std::string& section, const std::string& name) const
{
    return std::get<std::string>(value(section, name));
}

bool Config::has(const std::string& section, const std::string& name) const
{
    return values_.count(keyId(section, name)) != 0;
}

// Unlike has(), this is false for a key that still holds its default.
bool Config::isSet(const std::string& section, const std::string& name) const
{
    const auto it = values_.find(keyId(section, name));
    return it != values_.end() && it->second.explicitly;
}

// Stores without checking, so callers validate first. A later call replaces both the value and the
// explicit mark, which is how one layer overrides another.
void Config::set(const Key& key, Value v, bool explicitly)
{
    values_[keyId(key.section, key.name)] = Entry{std::move(v), explicitly};
}

namespace {

// Maps a TOML node to a value by its own type. A mismatch, such as a number for a choice key, is
// passed on for checkValue to reject.
Value fromToml(const Key& key, const toml::node& node)
{
    // The exact form does not convert, so 3.0 is not taken for the integer 3 but ends up in the
    // error for floating-point values below.
    if (auto i = node.value_exact<int64_t>())
        return *i;
    if (auto b = node.value_exact<bool>())
        return *b;
    if (auto s = node.value_exact<std::string>()) {
        // Numbers written as text ("300h") are accepted for integer keys.
        if (key.kind == Kind::Integer || key.kind == Kind::Boolean)
            return parseValue(key, *s);
        return key.kind == Kind::Choice ? Value(lower(*s)) : Value(*s);
    }
    if (auto f = node.value_exact<double>())
        bad(key, std::to_string(*f));
    bad(key, node.is_array() ? "[...]" : node.is_table() ? "{...}" : "(a date or time)");
}

void applyToml(const Schema& schema, Config& config, const toml::table& root, const std::string& origin)
{
    for (const auto& [sectionName, sectionNode] : root) {
        const std::string section(sectionName.str());
        const toml::table* table = sectionNode.as_table();
        // A plain value at the top level belongs to no section and is refused.
        if (!table)
            throw ConfigError(origin + ": " + section + ": not a configuration key (expected a [section])");
        for (const auto& [name, node] : *table) {
            const Key* key = schema.find(section, std::string(name.str()));
            if (!key)
                throw ConfigError(origin + ": [" + section + "] " + std::string(name.str()) +
                                  ": unknown configuration key");
            Value v = fromToml(*key, node);
            try {
                checkValue(*key, v);
            } catch (const ConfigError& e) {
                // Thrown again to put the name of the file in front of the message.
                throw ConfigError(origin + ": " + e.what());
            }
            config.set(*key, std::move(v), true);
        }
    }
}

Config finishLoad(const Schema& schema, Config config, const std::map<std::string, std::string>& overrides)
{
    // Overrides come after the file so that the command line wins.
    for (const auto& [id, text] : overrides) {
        const auto dot = id.find('.');
        const Key* key = dot == std::string::npos ? nullptr : schema.find(id.substr(0, dot), id.substr(dot + 1));
        if (!key)
            throw ConfigError(id + ": unknown configuration key");
        config.set(*key, parseValue(*key, text), true);
    }
    // Run last because an override may repair a combination: a file with the virtual clock and the
    // real card passes once the card is overridden to "sim". The first problem found ends the
    // load.
    for (const auto& check : schema.checks())
        if (auto problem = check(config))
            throw ConfigError(*problem);
    return config;
}

Config defaults(const Schema& schema)
{
    Config config;
    // Defaults are not checked, so a schema must supply valid ones. They are marked as not
    // explicit, which isSet() relies on.
    for (const Key& key : schema.keys())
        config.set(key, key.defaultValue, false);
    return config;
}

}  // namespace

// Does the same as load() for text already in memory; the origin stands in for the file name in
// messages.
Config loadString(const Schema& schema, const std::string& text, const std::string& origin,
                  const std::map<std::string, std::string>& overrides)
{
    Config config = defaults(schema);
    toml::table root;
    try {
        root = toml::parse(text, origin);
    } catch (const toml::parse_error& e) {
        std::ostringstream msg;
        msg << origin << ":" << e.source().begin.line << ": " << e.description();
        throw ConfigError(msg.str());
    }
    applyToml(schema, config, root, origin);
    return finishLoad(schema, std::move(config), overrides);
}

Config load(const Schema& schema, const std::optional<std::filesystem::path>& file,
            const std::map<std::string, std::string>& overrides)
{
    // Without a machine file, defaults and overrides still pass through the same final checks.
    if (!file)
        return finishLoad(schema, defaults(schema), overrides);
    toml::table root;
    const std::string origin = file->string();
    std::error_code ec;
    // Passing the error code keeps this call from throwing; a missing path or a directory gives
    // false and so the ConfigError.
    if (!std::filesystem::is_regular_file(*file, ec))
        throw ConfigError(origin + ": cannot read the machine file");
    try {
        root = toml::parse_file(origin);
    } catch (const toml::parse_error& e) {
        std::ostringstream msg;
        msg << origin << ":" << e.source().begin.line << ": " << e.description();
        throw ConfigError(msg.str());
    }
    Config config = defaults(schema);
    applyToml(schema, config, root, origin);
    return finishLoad(schema, std::move(config), overrides);
}

// Registers one option per key that has a flag. The callbacks capture this object and the parser
// writes into its members, so it must stay at the same address until parsing is over; finish()
// comes after that.
CommandLine::CommandLine(const Schema& schema, CLI::App& app) : schema_(schema)
{
    app.add_option("--machine", machineFile_, "machine configuration file (TOML)");
    for (const Key& key : schema.keys()) {
        // Keys without a flag get no option and are left to the machine file.
        if (key.flag.empty())
            continue;
        const std::string id = keyId(key.section, key.name);
        if (key.switchValue) {
            app.add_flag_callback(
                key.flag, [this, id] { switches_[id] = true; }, key.help);
        } else {
            // Only the text is kept here. Range and choice errors therefore appear in finish(),
            // not during parsing.
            app.add_option_function<std::string>(
                key.flag, [this, id](const std::string& v) { overrides_[id] = v; }, key.help);
        }
    }
}

Config CommandLine::finish() const
{
    // Works on a copy, so finish() can be const and called again with the same result for an
    // unchanged machine file.
    std::map<std::string, std::string> overrides = overrides_;
    for (const auto& [id, on] : switches_) {
        if (!on)
            continue;
        const auto dot = id.find('.');
        const Key* key = schema_.find(id.substr(0, dot), id.substr(dot + 1));
        // The switch's typed value goes back to text so that it takes the same path as an ordinary
        // option. 0x300 becomes "768" and is parsed to the same number.
        const Value& v = *key->switchValue;
        if (const auto* i = std::get_if<int64_t>(&v))
            overrides[id] = std::to_string(*i);
        else if (const auto* b = std::get_if<bool>(&v))
            overrides[id] = *b ? "true" : "false";
        else
            overrides[id] = std::get<std::string>(v);
    }
    std::optional<std::filesystem::path> file;
    if (!machineFile_.empty())
        file = machineFile_;
    return load(schema_, file, overrides);
}

CardBackend cardBackend(const Config& config)
{
    const std::string& b = config.string("card", "backend");
    // Checked choices leave just three strings, so the last branch means "sim".
    return b == "host" ? CardBackend::Host : b == "none" ? CardBackend::None : CardBackend::Sim;
}

ClockKind clockKind(const Config& config)
{
    return config.string("clock", "kind") == "virtual" ? ClockKind::Virtual : ClockKind::Real;
}

}  // namespace orv::config
