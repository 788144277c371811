/*
 * Holds a menu as a tree of items in which a popup item owns the CMenu beneath it. Entries come
 * from parsed resources or from later inserts and appends, and find() turns a command id or a
 * position into an item for the state and text calls. Changes to the item list raise revision_,
 * while enabling and graying leave it alone.
 */
#include "menu.h"

#include "win/res/resource_script.h"

namespace orv::win {

bool CMenu::LoadMenu(int id)
{
    const res::Menu* m = res::builtin().menu(id);
    // A missing resource returns before LoadItems(), so the current items and revision stay as
    // they were.
    if (!m)
        return false;
    LoadItems(m->items);
    return true;
}

void CMenu::LoadItems(const std::vector<res::MenuItem>& items)
{
    items_.clear();
    for (const res::MenuItem& src : items) {
        Item it;
        it.text = src.text;
        switch (src.kind) {
        case res::MenuItem::Kind::Separator: it.flags = MF_SEPARATOR; break;
        case res::MenuItem::Kind::Command: it.id = src.id; break;
        case res::MenuItem::Kind::Popup:
            it.flags = MF_POPUP;
            it.popup = std::make_unique<CMenu>();
            it.popup->LoadItems(src.items);
            break;
        }
        items_.push_back(std::move(it));
    }
    ++revision_;
}

// A position counts only in this menu, while a command id is searched depth first through the
// popups. Popups and separators are passed over by id, since a loaded one keeps id 0 and could
// match a command 0.
const CMenu::Item* CMenu::find(UINT item, UINT flags) const
{
    if (flags & MF_BYPOSITION)
        return item < items_.size() ? &items_[item] : nullptr;
    for (const Item& it : items_) {
        if (!(it.flags & (MF_POPUP | MF_SEPARATOR)) && it.id == static_cast<int>(item))
            return &it;
        if (it.popup)
            if (const Item* inner = it.popup->find(item, flags))
                return inner;
    }
    return nullptr;
}

UINT CMenu::EnableMenuItem(UINT item, UINT flags)
{
    Item* it = find(item, flags);
    if (!it)
        return static_cast<UINT>(-1);
    // Both bits are replaced together, so flags with neither set enable the item.
    const UINT previous = it->flags & (MF_GRAYED | MF_DISABLED);
    it->flags = (it->flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
    return previous;
}

UINT CMenu::GetMenuState(UINT item, UINT flags) const
{
    const Item* it = find(item, flags);
    return it ? it->flags : static_cast<UINT>(-1);
}

int CMenu::GetMenuItemID(int pos) const
{
    if (pos < 0 || pos >= GetMenuItemCount() || items_[pos].popup)
        return -1;
    return items_[pos].id;
}

CMenu* CMenu::GetSubMenu(int pos) const
{
    if (pos < 0 || pos >= GetMenuItemCount())
        return nullptr;
    return items_[pos].popup.get();
}

std::string CMenu::GetMenuString(UINT item, UINT flags) const
{
    const Item* it = find(item, flags);
    return it ? it->text : std::string();
}

bool CMenu::InsertPopup(int pos, std::unique_ptr<CMenu> popup, const std::string& text)
{
    if (!popup)
        return false;
    Item it;
    it.flags = MF_POPUP;
    it.text = text;
    it.popup = std::move(popup);
    // A negative pos appends, and one past the end is cut to it: 7 in a menu of 3 items becomes 3.
    const size_t at = pos < 0 ? items_.size() : std::min<size_t>(pos, items_.size());
    items_.insert(items_.begin() + static_cast<long>(at), std::move(it));
    ++revision_;
    return true;
}

bool CMenu::AppendItem(UINT flags, int id, const std::string& text)
{
    Item it;
    // No popup is attached here, so MF_POPUP is dropped; find() by id would skip an item that had
    // the flag.
    it.flags = flags & ~MF_POPUP;
    it.id = id;
    it.text = text;
    items_.push_back(std::move(it));
    ++revision_;
    return true;
}

bool CMenu::DeleteMenu(UINT item, UINT flags)
{
    if (flags & MF_BYPOSITION) {
        if (item >= items_.size())
            return false;
        items_.erase(items_.begin() + item);
        ++revision_;
        return true;
    }
    for (size_t i = 0; i < items_.size(); ++i) {
        if (!items_[i].popup && items_[i].id == static_cast<int>(item) && !(items_[i].flags & MF_SEPARATOR)) {
            items_.erase(items_.begin() + static_cast<long>(i));
            ++revision_;
            return true;
        }
        if (items_[i].popup && items_[i].popup->DeleteMenu(item, flags)) {
            // The popup has raised its own count; raising this one too carries the change up to
            // the outermost menu.
            ++revision_;
            return true;
        }
    }
    return false;
}

}  // namespace orv::win
