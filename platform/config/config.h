// The machine configuration: what the emulated PC and its card look like.
//
// A run's configuration comes from a small TOML file (--machine FILE) and
// command-line overrides with the same names in every executable. Each
// subsystem contributes the keys it reads to a Schema; a key that no schema
// entry names is an error, and so is a value outside what the entry allows.
//
//   [card]   backend = "sim" | "host" | "none", base = 0x300, standard = "pal" | "ntsc"
//   [source] model = "tk900" | ..., disk = "path"
//   [clock]  kind = "real" | "virtual"
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace CLI {
class App;
}

namespace orv::config {

// Exit status of an executable whose configuration is bad.
inline constexpr int kExitBadConfig = 2;

class ConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class Kind {
    Choice,   // one of `choices`
    Integer,  // whole number in [min, max], a multiple of `step` from min; 0x.. and ..h accepted
    Boolean,  // true/false (command line: true, false, on, off, yes, no, 1, 0)
    String,   // any text, a path for example
};

using Value = std::variant<int64_t, bool, std::string>;

struct Key {
    std::string section;  // "card"
    std::string name;     // "base"
    Kind kind = Kind::String;
    Value defaultValue;
    std::string flag;     // command-line override, "--base"; empty: file only
    std::string help;
    std::vector<std::string> choices;
    int64_t min = 0;
    int64_t max = 0;
    int64_t step = 1;
    bool hex = false;     // shown in messages as hexadecimal
    // A switch that takes no argument and sets the key to this value
    // ("--no-mouse" sets [dos] mouse = false). Empty when the flag takes a value.
    std::optional<Value> switchValue;

    std::string path() const { return "[" + section + "] " + name; }
};

class Config;

class Schema {
public:
    // The keys every executable reads: card, source and clock.
    static Schema core();

    Schema& add(Key key);
    // A check across keys, run after every value is known; returns an error
    // line or nothing.
    Schema& addCheck(std::function<std::optional<std::string>(const Config&)> check);

    const Key* find(const std::string& section, const std::string& name) const;
    const std::vector<Key>& keys() const { return keys_; }
    const auto& checks() const { return checks_; }

private:
    std::vector<Key> keys_;
    std::vector<std::function<std::optional<std::string>(const Config&)>> checks_;
};

class Config {
public:
    int64_t integer(const std::string& section, const std::string& name) const;
    bool boolean(const std::string& section, const std::string& name) const;
    const std::string& string(const std::string& section, const std::string& name) const;
    const Value& value(const std::string& section, const std::string& name) const;
    bool has(const std::string& section, const std::string& name) const;
    // Whether the value was set by the file or the command line (not a default).
    bool isSet(const std::string& section, const std::string& name) const;

    void set(const Key& key, Value v, bool explicitly);

private:
    struct Entry {
        Value value;
        bool explicitly = false;
    };
    std::map<std::string, Entry> values_;
};

// Parses text as the key's kind and checks it; throws ConfigError naming the
// key, the value and what is allowed.
Value parseValue(const Key& key, const std::string& text);
// Checks an already typed value (from TOML) the same way.
void checkValue(const Key& key, const Value& value);
std::string describeAllowed(const Key& key);
std::string formatValue(const Key& key, const Value& value);

// Builds a configuration: defaults, then the TOML file (if any), then the
// overrides ("section.name" -> text). Throws ConfigError on a bad file, an
// unknown key, a bad value or a failed cross check.
Config load(const Schema& schema, const std::optional<std::filesystem::path>& file,
            const std::map<std::string, std::string>& overrides);
Config loadString(const Schema& schema, const std::string& toml, const std::string& origin,
                  const std::map<std::string, std::string>& overrides);

// Adds --machine FILE and every schema flag to a CLI11 application. After
// the application has parsed its arguments, finish() loads the result.
class CommandLine {
public:
    CommandLine(const Schema& schema, CLI::App& app);
    Config finish() const;

private:
    const Schema& schema_;
    std::string machineFile_;
    std::map<std::string, std::string> overrides_;
    std::map<std::string, bool> switches_;
};

// The card backends and video standards the core keys allow.
enum class CardBackend { Sim, Host, None };
enum class ClockKind { Real, Virtual };
CardBackend cardBackend(const Config& config);
ClockKind clockKind(const Config& config);

}  // namespace orv::config
