/*
 * Turns resource text into the maps of a ResourceSet and answers lookups in them.
 * ResourceSet::parse() builds a Parser for one text; its next() splits one line at a time into
 * tokens_, and run() picks a reader by the first word. Block readers pull lines through
 * nextInBlock() until END and fetch fields by index with type checks. Finished entries go into the
 * set's maps by emplace(), which reveals duplicates. Problems in the text are thrown as
 * ResourceError with origin and line number.
 */
#include "win/res/resource_script.h"

#include "win/res/vkeys.h"

#include <cctype>
#include <charconv>
#include <sstream>

namespace orv::win::res {

namespace {

// The quoted mark keeps text apart from keywords: a quoted "END" does not close a block, and
// word() and quotedAt() each refuse the other sort.
struct Token {
    std::string text;
    bool quoted = false;
};

// Splits one line into words and "quoted strings"; '#' outside quotes starts
// a comment. Escapes in strings: \t \r \n \" \\.
std::vector<Token> tokenize(const std::string& line, const std::string& where)
{
    std::vector<Token> out;
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '#' && (i + 1 >= line.size() || !std::isxdigit(static_cast<unsigned char>(line[i + 1])))) {
            // A '#' directly before a hexadecimal digit is not a comment but a colour such as
            // #FF0000, which falls through to the word branch. A comment whose text starts with a
            // digit or a letter from a to f therefore needs a space after the '#'.
            break;
        } else if (c == '"') {
            Token t{"", true};
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char d = line[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                // The character after the backslash is consumed here, so an escaped quote never
                // reaches the closing test above. A backslash that ends the line is kept as it is,
                // but the string then has no closing quote and is refused below.
                if (d == '\\' && i < line.size()) {
                    const char e = line[i++];
                    switch (e) {
                    case 't': d = '\t'; break;
                    case 'r': d = '\r'; break;
                    case 'n': d = '\n'; break;
                    case '"': d = '"'; break;
                    case '\\': d = '\\'; break;
                    default: throw ResourceError(where + ": unknown escape \\" + std::string(1, e));
                    }
                }
                t.text.push_back(d);
            }
            if (!closed)
                throw ResourceError(where + ": unterminated string");
            out.push_back(std::move(t));
        } else {
            Token t;
            while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])))
                t.text.push_back(line[i++]);
            out.push_back(std::move(t));
        }
    }
    return out;
}

class Parser {
public:
    Parser(const std::string& text, const std::string& origin) : origin_(origin)
    {
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            // With CRLF line ends getline() leaves the '\r' in place; without this cut it would
            // end up in the line that expectCount() quotes in its message.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            lines_.push_back(line);
        }
    }

    void run(std::map<int, std::string>& strings, std::map<int, Menu>& menus, std::map<int, AcceleratorTable>& accels,
             std::map<int, DialogTemplate>& dialogs, std::map<std::pair<int, int>, Image>& images)
    {
        // Outside a block, each line read must open a new resource. Menus, accelerator tables,
        // dialogs and images are built in a local and stored once their END is read, while strings
        // are stored line by line.
        while (next()) {
            const std::string& kw = word(0);
            if (kw == "STRINGTABLE") {
                expectCount(1, 1);
                while (nextInBlock()) {
                    expectCount(2, 2);
                    const int id = number(0);
                    if (!strings.emplace(id, quotedAt(1)).second)
                        fail("string " + std::to_string(id) + " defined twice");
                }
            } else if (kw == "MENU") {
                expectCount(2, 2);
                Menu m;
                m.id = number(1);
                while (nextInBlock())
                    m.items.push_back(menuEntry());
                if (!menus.emplace(m.id, std::move(m)).second)
                    fail("menu defined twice");
            } else if (kw == "ACCELERATORS") {
                expectCount(2, 2);
                AcceleratorTable t;
                t.id = number(1);
                while (nextInBlock()) {
                    expectCount(2, 2);
                    t.entries.push_back(accelerator(word(0), number(1)));
                }
                if (!accels.emplace(t.id, std::move(t)).second)
                    fail("accelerator table defined twice");
            } else if (kw == "DIALOG") {
                dialog(dialogs);
            } else if (kw == "ICON" || kw == "CURSOR" || kw == "BITMAP") {
                image(images);
            } else {
                fail("unknown resource kind " + kw);
            }
        }
    }

private:
    // Blank and comment-only lines give no tokens and are skipped, so a true result means at least
    // one token. By then pos_ has moved past the line, which makes it the one-based number of the
    // current line for fail().
    bool next()
    {
        while (pos_ < lines_.size()) {
            tokens_ = tokenize(lines_[pos_], where(pos_ + 1));
            ++pos_;
            if (!tokens_.empty())
                return true;
        }
        return false;
    }

    // Reads the next line of a block; false at its END.
    bool nextInBlock()
    {
        if (!next())
            fail("missing END");
        // END counts only alone and unquoted; a line such as END 1 is handed to the block's reader
        // as an ordinary entry.
        return !(tokens_.size() == 1 && !tokens_[0].quoted && tokens_[0].text == "END");
    }

    std::string where(size_t line) const { return origin_ + ":" + std::to_string(line); }
    [[noreturn]] void fail(const std::string& what) const { throw ResourceError(where(pos_) + ": " + what); }

    void expectCount(size_t min, size_t max) const
    {
        if (tokens_.size() < min || tokens_.size() > max)
            fail("wrong number of fields in '" + lines_[pos_ - 1] + "'");
    }
    // The result refers into tokens_, whose contents next() replaces with each line it reads.
    const std::string& word(size_t i) const
    {
        if (i >= tokens_.size() || tokens_[i].quoted)
            fail("expected a word at field " + std::to_string(i + 1));
        return tokens_[i].text;
    }
    const std::string& quotedAt(size_t i) const
    {
        if (i >= tokens_.size() || !tokens_[i].quoted)
            fail("expected a quoted text at field " + std::to_string(i + 1));
        return tokens_[i].text;
    }
    // The sign and the 0x prefix are taken off by hand, because from_chars() accepts no prefix in
    // base 16: -0x10 is read as 10 in base 16, giving 16, then negated to -16. Trailing characters
    // and values too large for int are refused.
    int number(size_t i) const
    {
        const std::string& w = word(i);
        int base = 10;
        std::string_view digits = w;
        bool negative = false;
        if (!digits.empty() && digits[0] == '-') {
            negative = true;
            digits.remove_prefix(1);
        }
        if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
            base = 16;
            digits.remove_prefix(2);
        }
        int v = 0;
        auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, base);
        if (ec != std::errc() || p != digits.data() + digits.size() || digits.empty())
            fail("not a number: " + w);
        return negative ? -v : v;
    }
    // The word none gives 0, fully transparent. Six digits get an opaque alpha, so #FF0000 becomes
    // 0xFFFF0000, and eight are used as written, so #80FF0000 becomes 0x80FF0000. The length is
    // tested first, so w[0] exists when it is looked at.
    uint32_t colour(size_t i) const
    {
        const std::string& w = word(i);
        if (w == "none")
            return 0;
        if (w.size() != 7 && w.size() != 9)
            fail("colour must be #RRGGBB, #AARRGGBB or none: " + w);
        if (w[0] != '#')
            fail("colour must start with #: " + w);
        uint32_t v = 0;
        auto [p, ec] = std::from_chars(w.data() + 1, w.data() + w.size(), v, 16);
        if (ec != std::errc() || p != w.data() + w.size())
            fail("bad colour " + w);
        return w.size() == 7 ? (0xFF000000u | v) : v;
    }

    MenuItem menuEntry()
    {
        MenuItem item;
        const std::string& kw = word(0);
        if (kw == "SEPARATOR") {
            expectCount(1, 1);
            item.kind = MenuItem::Kind::Separator;
        } else if (kw == "ITEM") {
            expectCount(3, 3);
            item.id = number(1);
            item.text = quotedAt(2);
        } else if (kw == "POPUP") {
            expectCount(2, 2);
            item.kind = MenuItem::Kind::Popup;
            item.text = quotedAt(1);
            // Nested popups recurse, and each call consumes the END of its own popup, so on return
            // the caller goes on with the next line of its own block.
            while (nextInBlock())
                item.items.push_back(menuEntry());
        } else {
            fail("expected ITEM, SEPARATOR or POPUP");
        }
        return item;
    }

    Accelerator accelerator(const std::string& text, int command) const
    {
        Accelerator a;
        a.command = command;
        std::string rest = text;
        // Each pass strips one modifier from the front: Ctrl+Shift+F12 sets kAccelCtrl, then
        // kAccelShift, giving 3, and leaves F12 as the key. A '+' at the very end is not a
        // separator, so "Ctrl+" stays whole and fails as an unknown key.
        for (;;) {
            const size_t plus = rest.find('+');
            if (plus == std::string::npos || plus + 1 == rest.size())
                break;
            const std::string mod = rest.substr(0, plus);
            if (mod == "Ctrl")
                a.modifiers |= kAccelCtrl;
            else if (mod == "Shift")
                a.modifiers |= kAccelShift;
            else if (mod == "Alt")
                a.modifiers |= kAccelAlt;
            else
                fail("unknown modifier " + mod);
            rest = rest.substr(plus + 1);
        }
        const auto vk = virtualKeyByName(rest);
        if (!vk)
            fail("unknown key " + rest);
        a.virtualKey = *vk;
        return a;
    }

    void dialog(std::map<int, DialogTemplate>& dialogs)
    {
        expectCount(4, 5);
        DialogTemplate d;
        d.id = number(1);
        d.w = number(2);
        d.h = number(3);
        // Without a fifth field the caption stays unset, which a reader can tell from an empty
        // one.
        if (tokens_.size() == 5)
            d.caption = quotedAt(4);
        static const std::map<std::string, Control::Kind> kinds = {
            {"TEXT", Control::Kind::Text},        {"CTEXT", Control::Kind::CentredText},
            {"ICON", Control::Kind::Icon},        {"BUTTON", Control::Kind::Button},
            {"DEFBUTTON", Control::Kind::DefaultButton}, {"CHECKBOX", Control::Kind::CheckBox},
            {"DROPLIST", Control::Kind::DropList}, {"LISTBOX", Control::Kind::ListBox}, {"EDIT", Control::Kind::Edit},
            {"OWNERBUTTON", Control::Kind::OwnerButton}, {"GROUP", Control::Kind::Group},
            {"RADIO", Control::Kind::Radio},      {"SCROLLBAR", Control::Kind::ScrollBar},
            {"MEDIT", Control::Kind::MultiEdit},  {"USER", Control::Kind::User},
        };
        while (nextInBlock()) {
            const auto k = kinds.find(word(0));
            if (k == kinds.end())
                fail("unknown control kind " + word(0));
            expectCount(6, 8);
            Control c;
            c.kind = k->second;
            c.id = number(1);
            c.x = number(2);
            c.y = number(3);
            c.w = number(4);
            c.h = number(5);
            // After the six fixed fields come an optional quoted text and the word group, in that
            // order: once the loop below starts, a quoted token is an error. This local hides the
            // method next() in the rest of the loop body.
            size_t next = 6;
            if (next < tokens_.size() && tokens_[next].quoted)
                c.text = tokens_[next++].text;
            for (; next < tokens_.size(); ++next) {
                if (tokens_[next].quoted || tokens_[next].text != "group")
                    fail("expected a quoted text or the word group at field " + std::to_string(next + 1));
                c.groupStart = true;
            }
            if (c.w <= 0 || c.h <= 0)
                fail("control size must be positive");
            d.controls.push_back(std::move(c));
        }
        if (!dialogs.emplace(d.id, std::move(d)).second)
            fail("dialog defined twice");
    }

    void image(std::map<std::pair<int, int>, Image>& images)
    {
        Image img;
        const std::string& kw = word(0);
        img.kind = kw == "ICON" ? Image::Kind::Icon : kw == "CURSOR" ? Image::Kind::Cursor : Image::Kind::Bitmap;
        if (img.kind == Image::Kind::Cursor)
            expectCount(6, 6);
        else
            expectCount(4, 4);
        img.id = number(1);
        img.w = number(2);
        img.h = number(3);
        if (img.kind == Image::Kind::Cursor) {
            img.hotX = number(4);
            img.hotY = number(5);
        }
        // Width and height must lie from 1 to 1024. The check runs before the body is read, so the
        // error names the opening line.
        if (img.w <= 0 || img.h <= 0 || img.w > 1024 || img.h > 1024)
            fail("image size out of range");
        // PALETTE lines fill one table for the whole image. A PIXELS step takes a copy of it as it
        // stands, so a key redefined later does not recolour earlier pixels.
        std::map<char, uint32_t> palette;
        while (nextInBlock()) {
            const std::string& op = word(0);
            DrawOp d;
            if (op == "FILL") {
                expectCount(2, 2);
                d.kind = DrawOp::Kind::Fill;
                d.brush = colour(1);
            } else if (op == "RECT" || op == "ELLIPSE" || op == "LINE") {
                // RECT x y w h pen brush [width]; LINE x1 y1 x2 y2 pen [width]
                const bool line = op == "LINE";
                expectCount(line ? 6 : 7, line ? 7 : 8);
                d.kind = line ? DrawOp::Kind::Line : op == "RECT" ? DrawOp::Kind::Rect : DrawOp::Kind::Ellipse;
                for (size_t i = 1; i <= 4; ++i)
                    d.coords.push_back(number(i));
                d.pen = colour(5);
                size_t widthAt = 6;
                if (!line) {
                    d.brush = colour(6);
                    widthAt = 7;
                }
                if (tokens_.size() > widthAt)
                    d.penWidth = number(widthAt);
            } else if (op == "POLYGON") {
                // POLYGON pen brush x y x y ...
                if (tokens_.size() < 9 || (tokens_.size() - 3) % 2 != 0)
                    fail("POLYGON needs pen, brush and at least three points");
                // Nine tokens are the least: the word, pen, brush and three pairs. The even count
                // gives each x its y; 10 tokens would leave 7 numbers and are refused above.
                d.kind = DrawOp::Kind::Polygon;
                d.pen = colour(1);
                d.brush = colour(2);
                for (size_t i = 3; i < tokens_.size(); ++i)
                    d.coords.push_back(number(i));
            } else if (op == "TEXT") {
                // TEXT x y size colour "text" [bold]
                expectCount(6, 7);
                d.kind = DrawOp::Kind::Text;
                d.coords = {number(1), number(2), number(3)};
                d.pen = colour(4);
                d.text = quotedAt(5);
                // For text penWidth is not a line width: it is 700 when bold follows and 400 when
                // that field is left out.
                d.penWidth = tokens_.size() == 7 && word(6) == "bold" ? 700 : 400;
            } else if (op == "PALETTE") {
                // PALETTE c #colour: a character for PIXELS rows
                expectCount(3, 3);
                if (word(1).size() != 1)
                    fail("palette key must be one character");
                palette[word(1)[0]] = colour(2);
                // A palette entry draws nothing, so it skips the push_back() that ends the loop
                // body.
                continue;
            } else if (op == "PIXELS") {
                // PIXELS x y, then rows of characters, then END
                expectCount(3, 3);
                d.kind = DrawOp::Kind::Pixels;
                d.coords = {number(1), number(2)};
                d.palette = palette;
                // The rows form a block of their own, so this END closes the PIXELS step and a
                // second one closes the image.
                while (nextInBlock()) {
                    expectCount(1, 1);
                    for (char ch : tokens_[0].text)
                        if (ch != '.' && !palette.count(ch))
                            fail(std::string("pixel character not in palette: ") + ch);
                    d.rows.push_back(tokens_[0].text);
                }
            } else {
                fail("unknown drawing step " + op);
            }
            img.ops.push_back(std::move(d));
        }
        // Kind and id together make the key, so ICON 1 and BITMAP 1 can stand side by side.
        const auto key = std::make_pair(static_cast<int>(img.kind), img.id);
        if (!images.emplace(key, std::move(img)).second)
            fail(kw + " defined twice");
    }

    std::string origin_;
    std::vector<std::string> lines_;
    size_t pos_ = 0;
    std::vector<Token> tokens_;
};

}  // namespace

// The parser lets control ids repeat within a dialog. The first in template order is returned, and
// later ones are reached only through controls.
const Control* DialogTemplate::find(int controlId) const
{
    for (const Control& c : controls)
        if (c.id == controlId)
            return &c;
    return nullptr;
}

// Several calls add to the same maps, which is how an id repeated across files is found. Entries
// are stored as they are completed, so those finished before a ResourceError remain in the set.
void ResourceSet::parse(const std::string& text, const std::string& origin)
{
    Parser(text, origin).run(strings_, menus_, accels_, dialogs_, images_);
}

namespace {
// An absent key gives a null pointer. Otherwise the pointer goes into the map's own node, and
// std::map keeps nodes in place on insertion, so it stays good when parse() adds more files.
template <class Map>
auto findIn(const Map& m, const typename Map::key_type& k) -> const typename Map::mapped_type*
{
    const auto it = m.find(k);
    return it == m.end() ? nullptr : &it->second;
}
}  // namespace

const std::string* ResourceSet::string(int id) const { return findIn(strings_, id); }
const Menu* ResourceSet::menu(int id) const { return findIn(menus_, id); }
const AcceleratorTable* ResourceSet::accelerators(int id) const { return findIn(accels_, id); }
const DialogTemplate* ResourceSet::dialog(int id) const { return findIn(dialogs_, id); }
const Image* ResourceSet::image(Image::Kind kind, int id) const
{
    return findIn(images_, std::make_pair(static_cast<int>(kind), id));
}

// Tries the fixed names first, then a single capital letter or digit, whose character is its key
// code, then F1 to F12.
std::optional<int> virtualKeyByName(const std::string& name)
{
    static const std::map<std::string, int> named = {
        {"BACK", VK_BACK},     {"TAB", VK_TAB},       {"CLEAR", VK_CLEAR}, {"RETURN", VK_RETURN},
        {"ESCAPE", VK_ESCAPE}, {"SPACE", VK_SPACE},   {"PRIOR", VK_PRIOR}, {"NEXT", VK_NEXT},
        {"END", VK_END},       {"HOME", VK_HOME},     {"LEFT", VK_LEFT},   {"UP", VK_UP},
        {"RIGHT", VK_RIGHT},   {"DOWN", VK_DOWN},     {"INSERT", VK_INSERT}, {"DELETE", VK_DELETE},
        {"SHIFT", VK_SHIFT},   {"CONTROL", VK_CONTROL},
    };
    if (const auto it = named.find(name); it != named.end())
        return it->second;
    if (name.size() == 1 && (std::isupper(static_cast<unsigned char>(name[0])) || std::isdigit(static_cast<unsigned char>(name[0]))))
        return name[0];
    // A lone F was taken as the letter above, so at least one more character is required. F5 gives
    // n = 5 and so VK_F1 + 4. The number must use up the rest of the name, so F5x is refused, as
    // are F0 and F13.
    if (name.size() >= 2 && name[0] == 'F') {
        int n = 0;
        auto [p, ec] = std::from_chars(name.data() + 1, name.data() + name.size(), n);
        if (ec == std::errc() && p == name.data() + name.size() && n >= 1 && n <= 12)
            return VK_F1 + n - 1;
    }
    return std::nullopt;
}

}  // namespace orv::win::res
