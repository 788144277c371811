/*
 * Turns characters and key names into BIOS key words and queues them for the emulated program.
 * parseKeyScript() uses the two lookups to translate a whole script but queues nothing itself; the
 * caller passes the words to push(). On the reading side, peek() and read() take from the front of
 * the queue and give the host a chance to add keys through the poll and wait hooks.
 */
#include "keyboard.h"

#include <array>
#include <cctype>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace orv::dos {

namespace {

// Scan codes rise by one along a row, and both strings must have the same length because the
// lookup uses one index for both.
struct KeyRow {
    uint8_t firstScan;
    const char* plain;
    const char* shifted;
};

// The rows of a US keyboard with the scan code of their first key.
constexpr std::array<KeyRow, 5> kRows{{
    {0x02, "1234567890-=", "!@#$%^&*()_+"},
    {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
    {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
    {0x39, " ", " "},
}};

struct Named {
    const char* name;
    uint16_t key;
};

constexpr std::array<Named, 16> kNamed{{
    {"enter", key::Enter}, {"esc", key::Esc}, {"bksp", key::Backspace}, {"tab", key::Tab},
    {"up", key::Up}, {"down", key::Down}, {"left", key::Left}, {"right", key::Right},
    {"pgup", key::PgUp}, {"pgdn", key::PgDn}, {"home", key::Home}, {"end", key::End},
    {"ins", key::Insert}, {"del", key::Delete}, {"f11", key::F11}, {"f12", key::F12},
}};

}  // namespace

uint16_t biosKeyForChar(char c)
{
    if (c == '\n' || c == '\r')
        return key::Enter;
    for (const KeyRow& row : kRows) {
        const std::string_view plain(row.plain), shifted(row.shifted);
        // The position gives the scan code: '%' is at index 4 of the row starting at 02h, so its
        // word is 0625h.
        for (size_t i = 0; i < plain.size(); ++i)
            if (plain[i] == c || shifted[i] == c)
                return static_cast<uint16_t>((row.firstScan + i) << 8 | static_cast<uint8_t>(c));
    }
    return 0;
}

std::optional<uint16_t> biosKeyForName(std::string_view name)
{
    std::string lower;
    for (char ch : name)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    for (const Named& n : kNamed)
        if (lower == n.name)
            return n.key;
    // F1 to F10 are computed: F10 is 3B00h + 900h = 4400h. Comparing with to_string() rejects
    // forms such as "f01" or "f1x", which atoi() accepts.
    if (lower.size() >= 2 && lower[0] == 'f') {
        const int n = std::atoi(lower.c_str() + 1);
        if (n >= 1 && n <= 10 && lower.substr(1) == std::to_string(n))
            return static_cast<uint16_t>(key::F1 + ((n - 1) << 8));
    }
    return std::nullopt;
}

std::vector<uint16_t> parseKeyScript(std::string_view script)
{
    std::vector<uint16_t> keys;
    for (size_t i = 0; i < script.size(); ++i) {
        if (script[i] == '{') {
            // The doubled brace is tested first, or the second one would be taken as the start of
            // a key name.
            if (i + 1 < script.size() && script[i + 1] == '{') {
                keys.push_back(biosKeyForChar('{'));
                ++i;
                continue;
            }
            const size_t end = script.find('}', i);
            if (end == std::string_view::npos)
                throw std::invalid_argument("key script: '{' without '}'");
            const auto k = biosKeyForName(script.substr(i + 1, end - i - 1));
            if (!k)
                throw std::invalid_argument("key script: no key named " + std::string(script.substr(i + 1, end - i - 1)));
            keys.push_back(*k);
            i = end;
            continue;
        }
        const uint16_t k = biosKeyForChar(script[i]);
        if (!k)
            throw std::invalid_argument(std::string("key script: no key gives ") + script[i]);
        keys.push_back(k);
    }
    return keys;
}

bool Keyboard::push(uint16_t key)
{
    if (queue_.size() >= kQueueKeys)
        return false;
    queue_.push_back(key);
    return true;
}

bool Keyboard::peek(uint16_t& key)
{
    // The poll hook runs first so that a key it pushes is seen by this same call.
    if (poll_)
        poll_();
    if (queue_.empty())
        return false;
    key = queue_.front();
    return true;
}

uint16_t Keyboard::read()
{
    // A hook that returns true without pushing a key is simply called again. If it returns false,
    // read() gives 0 at once, and a key pushed in that call stays queued.
    while (queue_.empty()) {
        if (!wait_ || !wait_())
            return 0;
    }
    const uint16_t k = queue_.front();
    queue_.pop_front();
    return k;
}

}  // namespace orv::dos
