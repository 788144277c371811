// The program's resources as data: string table, menus, accelerator tables,
// dialog templates and images (icons, cursors, bitmaps).
//
// Resources are written as text files (see docs/resources.md). The resource
// compiler checks every file at build time and embeds their text; at run
// time the same parser turns the embedded text into a ResourceSet. Plain C++,
// so the build tool and headless code can use it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace orv::win::res {

class ResourceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct MenuItem {
    enum class Kind { Command, Separator, Popup };
    Kind kind = Kind::Command;
    int id = 0;                    // command id (Command only)
    std::string text;              // "&New...\tF2"
    std::vector<MenuItem> items;   // Popup only
};

struct Menu {
    int id = 0;
    std::vector<MenuItem> items;   // the top-level popups
};

// Modifier bits of an accelerator.
inline constexpr int kAccelShift = 1;
inline constexpr int kAccelCtrl = 2;
inline constexpr int kAccelAlt = 4;

struct Accelerator {
    int virtualKey = 0;  // VK_ code
    int modifiers = 0;   // kAccel* bits
    int command = 0;
};

struct AcceleratorTable {
    int id = 0;
    std::vector<Accelerator> entries;
};

// RADIO: an auto radio button; the radio buttons that follow each other in
// a template form one group, which a control marked `group` ends and starts
// anew. SCROLLBAR: horizontal when wider than high. MEDIT: a multi-line edit
// that takes Return as a line break. USER: a control the dialog paints.
struct Control {
    enum class Kind {
        Text, CentredText, Icon, Button, DefaultButton, CheckBox, DropList, ListBox, Edit, OwnerButton, Group,
        Radio, ScrollBar, MultiEdit, User
    };
    Kind kind = Kind::Text;
    int id = 0;
    int x = 0, y = 0, w = 0, h = 0;  // pixels, relative to the client area
    std::string text;
    bool groupStart = false;  // starts a new group of radio buttons
};

struct DialogTemplate {
    int id = 0;
    int w = 0, h = 0;                  // client size in pixels
    std::optional<std::string> caption;
    std::vector<Control> controls;

    const Control* find(int controlId) const;
};

// One drawing step of an image resource; colours are 0xAARRGGBB.
struct DrawOp {
    enum class Kind { Fill, Rect, Ellipse, Line, Polygon, Text, Pixels };
    Kind kind = Kind::Fill;
    std::vector<int> coords;  // rect/ellipse: x y w h; line: x1 y1 x2 y2; polygon: x y pairs; text: x y size
    uint32_t pen = 0;         // outline / line / text colour (alpha 0: none)
    uint32_t brush = 0;       // fill colour (alpha 0: none)
    int penWidth = 1;
    std::string text;                       // Text
    std::vector<std::string> rows;          // Pixels: one character per pixel
    std::map<char, uint32_t> palette;       // Pixels: character -> colour ('.' transparent)
};

struct Image {
    enum class Kind { Icon, Cursor, Bitmap };
    Kind kind = Kind::Bitmap;
    int id = 0;
    int w = 0, h = 0;
    int hotX = 0, hotY = 0;  // cursors
    std::vector<DrawOp> ops;
};

class ResourceSet {
public:
    // Adds one resource file's text; `origin` names it in errors. A resource
    // id given twice (in any file) is an error.
    void parse(const std::string& text, const std::string& origin);

    const std::string* string(int id) const;
    const Menu* menu(int id) const;
    const AcceleratorTable* accelerators(int id) const;
    const DialogTemplate* dialog(int id) const;
    const Image* image(Image::Kind kind, int id) const;

    const std::map<int, std::string>& strings() const { return strings_; }
    const std::map<int, Menu>& menus() const { return menus_; }
    const std::map<int, DialogTemplate>& dialogs() const { return dialogs_; }
    const std::map<std::pair<int, int>, Image>& images() const { return images_; }

private:
    std::map<int, std::string> strings_;
    std::map<int, Menu> menus_;
    std::map<int, AcceleratorTable> accels_;
    std::map<int, DialogTemplate> dialogs_;
    std::map<std::pair<int, int>, Image> images_;
};

// Virtual-key name ("F1", "Z", "CLEAR") to its code; nullopt when unknown.
std::optional<int> virtualKeyByName(const std::string& name);

// The resource files compiled into the program (defined by the generated
// source of the resources library), parsed on first use.
struct EmbeddedFile {
    const char* origin;
    const char* text;
};
const std::vector<EmbeddedFile>& embeddedFiles();
const ResourceSet& builtin();

}  // namespace orv::win::res
