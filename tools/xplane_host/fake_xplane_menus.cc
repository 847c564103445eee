// FakeXplane: the Plugins menu and the plugin's own menus, as X-Plane keeps
// them, and the user's choices in them; the commands a plugin makes and the
// handlers it registers for them.

#include <algorithm>
#include <string>
#include <utility>

#include "tools/xplane_host/fake_xplane.h"

namespace brenlow::xplane_host {

// Keeps the plugin's menus as a tree and lets the user choose from it by path. plugins_menu_ is
// the root and a member; the menus the plugin creates are owned by menus_, and items point to
// their submenus without owning them. Handles given to the plugin are plain addresses, which
// menu() and menu_item() check before use. Commands belong to aircraft_, while handlers_ and
// created_commands_ record what the plugin registered and made.
std::vector<std::string> FakeXplane::menu_items(std::string_view path) const {
  std::vector<std::string> names;
  const Menu* m = find_menu(path);
  if (m == nullptr) return names;
  for (const MenuItem& item : m->items) names.push_back(item.separator ? "-" : item.name);
  return names;
}

bool FakeXplane::menu_item_enabled(std::string_view path) const {
  const MenuItem* item = find_menu_item(path);
  return item != nullptr && item->enabled;
}

bool FakeXplane::click_menu(std::string_view path) {
  const MenuItem* item = find_menu_item(path);
  if (item == nullptr || item->separator || !item->enabled || stage_ != Stage::kEnabled) {
    print_("host: cannot choose " + std::string(path) +
           (item == nullptr ? " (no such item)" : " (disabled)"));
    return false;
  }
  // An item with a command runs it and does not reach the menu's handler.
  if (item->command != nullptr) return run_command(item->command->name);
  // The item's menu: the one whose items hold it.
  const Menu* owner = nullptr;
  // plugins_menu_ is not in menus_, so an item directly in the Plugins menu that has no command
  // finds no owner and is reported as having no handler.
  for (const auto& m : menus_) {
    for (const MenuItem& i : m->items) {
      if (&i == item) owner = m.get();
    }
  }
  if (owner == nullptr || owner->handler == nullptr) {
    print_("host: " + std::string(path) + " has no handler");
    return false;
  }
  print_("host: choose " + std::string(path));
  // The handler may change or destroy this menu, so neither owner nor item may be used after the
  // call.
  owner->handler(owner->ref, item->ref);
  return true;
}

const FakeXplane::Menu* FakeXplane::find_menu(std::string_view path) const {
  if (path == "Plugins") return &plugins_menu_;
  if (path.rfind("Plugins/", 0) != 0) return nullptr;
  const MenuItem* item = find_menu_item(path);
  return item == nullptr ? nullptr : item->submenu;
}

const FakeXplane::MenuItem* FakeXplane::find_menu_item(std::string_view path) const {
  // "Plugins/<item>/<item>...": an item's name may itself hold a '/', so the
  // rest of the path is matched against whole names first.
  if (path.rfind("Plugins/", 0) != 0) return nullptr;
  std::string_view rest = path.substr(8);
  const Menu* m = &plugins_menu_;
  // Each turn goes down one menu. For "Plugins/brenlow/Status", rest starts as "brenlow/Status";
  // no item has that whole name, but "brenlow" has a submenu and is followed by '/', so the next
  // turn looks for "Status" there.
  while (m != nullptr) {
    const MenuItem* next = nullptr;
    for (const MenuItem& item : m->items) {
      // A separator's name is empty and would otherwise match an empty rest, as in "Plugins/".
      if (item.separator) continue;
      if (item.name == rest) return &item;
      if (item.submenu != nullptr && rest.size() > item.name.size() &&
          rest.substr(0, item.name.size()) == item.name &&
          rest[item.name.size()] == '/') {
        next = &item;
      }
    }
    if (next == nullptr) return nullptr;
    rest.remove_prefix(next->name.size() + 1);
    m = next->submenu;
  }
  return nullptr;
}

std::string FakeXplane::menu_path(const Menu& m) const {
  if (&m == &plugins_menu_) return "Plugins";
  if (m.parent == nullptr) return m.name;
  // Uses the name of the item that opens the menu, not the menu's own name, so a renamed item
  // shows up in the path at once.
  for (const MenuItem& item : m.parent->items) {
    if (item.submenu == &m) return menu_path(*m.parent) + "/" + item.name;
  }
  return m.name;
}

void* FakeXplane::plugins_menu() { return &plugins_menu_; }

void* FakeXplane::create_menu(const char* name, void* parent_id, int parent_item,
                              XPLMMenuHandler_f handler, void* menu_ref) {
  if (name == nullptr || name[0] == '\0') {
    problem("XPLMCreateMenu without a name");
    return nullptr;
  }
  Menu* parent = nullptr;
  if (parent_id != nullptr) {
    MenuItem* item = menu_item(parent_id, parent_item, "XPLMCreateMenu");
    if (item == nullptr) return nullptr;
    if (item->submenu != nullptr) {
      problem("XPLMCreateMenu on an item that already has a submenu");
      return nullptr;
    }
    parent = menu(parent_id, "XPLMCreateMenu");
    // Each menu is allocated on its own, so its address stays a valid handle while menus_ grows.
    // item stays valid too, as the parent's items do not change here.
    auto m = std::make_unique<Menu>(Menu{name, parent, handler, menu_ref, {}});
    item->submenu = m.get();
    menus_.push_back(std::move(m));
    return menus_.back().get();
  }
  menus_.push_back(std::make_unique<Menu>(Menu{name, nullptr, handler, menu_ref, {}}));
  return menus_.back().get();
}

// Returns the new item's index, or -1 with the menu unchanged. A separator takes an index as well.
// Appending may move the items in memory, so no MenuItem pointer may be kept across it.
int FakeXplane::append_menu_item(void* id, const char* name, void* item_ref,
                                 void* command_ref, bool separator,
                                 const char* function) {
  Menu* m = menu(id, function);
  if (m == nullptr) return -1;
  MenuItem item;
  item.separator = separator;
  item.ref = item_ref;
  if (!separator) {
    if (name == nullptr) {
      problem(std::string(function) + " without a name");
      return -1;
    }
    item.name = name;
    if (command_ref != nullptr) {
      item.command = command(command_ref, function);
      if (item.command == nullptr) return -1;
    }
    // A second item of the same name is reported but still appended, so the plugin's later indexes
    // stay right.
    if (m == &plugins_menu_) {
      for (const MenuItem& other : m->items) {
        if (other.name == item.name)
          problem("a second \"" + item.name + "\" item in the Plugins menu");
      }
    }
  }
  m->items.push_back(std::move(item));
  if (!separator) print_("host: menu " + menu_path(*m) + "/" + m->items.back().name);
  return static_cast<int>(m->items.size()) - 1;
}

void FakeXplane::set_menu_item_name(void* id, int index, const char* name) {
  MenuItem* item = menu_item(id, index, "XPLMSetMenuItemName");
  // Setting the same name again prints nothing, so a plugin may repeat it without filling the
  // output.
  if (item == nullptr || name == nullptr || item->name == name) return;
  item->name = name;
  print_("host: menu " + menu_path(*menu(id, "XPLMSetMenuItemName")) + "/" + item->name);
}

void FakeXplane::enable_menu_item(void* id, int index, int enabled) {
  if (MenuItem* item = menu_item(id, index, "XPLMEnableMenuItem"))
    item->enabled = enabled != 0;
}

void FakeXplane::remove_menu_item(void* id, int index) {
  Menu* m = menu(id, "XPLMRemoveMenuItem");
  if (m == nullptr || menu_item(id, index, "XPLMRemoveMenuItem") == nullptr) return;
  // Must come before the erase: destroy_menu still clears the submenu pointer in this item, and
  // without it the submenu would stay in menus_ with no item leading to it.
  if (Menu* sub = m->items[static_cast<std::size_t>(index)].submenu) {
    // Its submenu goes with it.
    destroy_menu(*sub);
  }
  // Later items move down by one: after item 1 of three is removed, the former item 2 has index 1.
  m->items.erase(m->items.begin() + index);
}

void FakeXplane::destroy_menu(void* id) {
  if (Menu* m = menu(id, "XPLMDestroyMenu")) {
    if (m == &plugins_menu_) {
      problem("XPLMDestroyMenu of the Plugins menu");
      return;
    }
    destroy_menu(*m);
  }
}

// Destroys the submenus first, while m still exists, because each clears its pointer in m.items.
// That changes no vector of items, so the loop stays valid. The parent's item remains, without a
// submenu.
void FakeXplane::destroy_menu(Menu& m) {
  for (MenuItem& item : m.items) {
    if (item.submenu != nullptr) destroy_menu(*item.submenu);
  }
  if (m.parent != nullptr) {
    for (MenuItem& item : m.parent->items) {
      if (item.submenu == &m) item.submenu = nullptr;
    }
  }
  // Frees m, so callers must not use it afterwards. The test compares addresses only, since m may
  // be gone before the scan ends.
  std::erase_if(menus_, [&m](const auto& p) { return p.get() == &m; });
}

// Compares id with the known addresses and never reads through it, so a stale or foreign handle is
// reported instead of followed.
FakeXplane::Menu* FakeXplane::menu(void* id, const char* function) {
  if (id == &plugins_menu_) return &plugins_menu_;
  for (const auto& m : menus_) {
    if (m.get() == id) return m.get();
  }
  problem(std::string(function) + " with a menu that is not the plugin's");
  return nullptr;
}

// The pointer lasts only until the menu's items change.
FakeXplane::MenuItem* FakeXplane::menu_item(void* id, int index, const char* function) {
  Menu* m = menu(id, function);
  if (m == nullptr) return nullptr;
  if (index < 0 || index >= static_cast<int>(m->items.size())) {
    problem(std::string(function) + " with an item index the menu does not have");
    return nullptr;
  }
  return &m->items[static_cast<std::size_t>(index)];
}

void* FakeXplane::create_command(const char* name, const char* description) {
  if (name == nullptr || name[0] == '\0' || description == nullptr) {
    problem("XPLMCreateCommand without a name or a description");
    return nullptr;
  }
  // An existing command is returned but not entered in created_commands_, so it still counts as
  // someone else's in handlers_on_others.
  if (Command* existing = aircraft_.find_command(name)) return existing;
  aircraft_.declare_command(name);
  print_("host: command " + std::string(name) + " created (" + description + ")");
  Command* made = aircraft_.find_command(name);
  created_commands_.insert(made);
  return made;
}

void FakeXplane::register_command_handler(void* ref, XPLMCommandCallback_f handler,
                                          int before, void* refcon) {
  Command* c = command(ref, "XPLMRegisterCommandHandler");
  if (c == nullptr) return;
  if (handler == nullptr) {
    problem("XPLMRegisterCommandHandler without a handler");
    return;
  }
  // Duplicates are kept: a handler registered twice has two entries and needs two unregister
  // calls.
  handlers_.push_back({c, handler, before, refcon});
}

void FakeXplane::unregister_command_handler(void* ref, XPLMCommandCallback_f handler,
                                            int before, void* refcon) {
  // All four values must match. A handler registered with before 1 is not found with before 0.
  const auto it = std::find_if(handlers_.begin(), handlers_.end(), [&](const auto& h) {
    return h.command == ref && h.callback == handler && h.before == before &&
           h.refcon == refcon;
  });
  if (it == handlers_.end()) {
    problem("XPLMUnregisterCommandHandler of a handler that is not registered");
    return;
  }
  handlers_.erase(it);
}

}  // namespace brenlow::xplane_host
