// CMenu: a menu held as data (items, ids, enabled state, popups). The frame
// shows its menu on the host menu bar; program code changes the data and
// the frame redraws the bar (DrawMenuBar) or refreshes enabling when a menu
// opens.
#pragma once

#include "winbase.h"

#include <memory>
#include <string>
#include <vector>

namespace orv::win {

namespace res {
struct MenuItem;
}

class CMenu {
public:
    struct Item {
        UINT flags = 0;  // MF_GRAYED, MF_DISABLED, MF_SEPARATOR, MF_POPUP
        int id = 0;
        std::string text;
        std::unique_ptr<CMenu> popup;
    };

    CMenu() = default;
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    // Loads menu resource `id`; false when there is none.
    bool LoadMenu(int id);
    // The items of a POPUP of a menu resource become this menu's items.
    void LoadItems(const std::vector<res::MenuItem>& items);

    // Sets MF_ENABLED / MF_GRAYED / MF_DISABLED of the item (MF_BYCOMMAND
    // searches popups too). Returns the previous state, or UINT(-1) when
    // there is no such item.
    UINT EnableMenuItem(UINT item, UINT flags);
    UINT GetMenuState(UINT item, UINT flags) const;
    int GetMenuItemCount() const { return static_cast<int>(items_.size()); }
    int GetMenuItemID(int pos) const;  // -1 for a popup or a bad position
    CMenu* GetSubMenu(int pos) const;
    std::string GetMenuString(UINT item, UINT flags) const;
    // Inserts a popup before position `pos` (at the end when pos is past it).
    bool InsertPopup(int pos, std::unique_ptr<CMenu> popup, const std::string& text);
    bool AppendItem(UINT flags, int id, const std::string& text);
    // Removes an item; a popup is destroyed with it.
    bool DeleteMenu(UINT item, UINT flags);

    const std::vector<Item>& items() const { return items_; }
    // Bumped on every change of the items (not of their state).
    unsigned revision() const { return revision_; }

private:
    const Item* find(UINT item, UINT flags) const;
    Item* find(UINT item, UINT flags) { return const_cast<Item*>(static_cast<const CMenu*>(this)->find(item, flags)); }

    std::vector<Item> items_;
    unsigned revision_ = 0;
};

}  // namespace orv::win
