// FakeXplane: what a test or the demo needs of learning. The pilot flips a
// switch (a command run as X-Plane's own UI runs it, a dataref set as the
// aircraft sets it), menu items' check marks, and the manners of a plugin
// that learns.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "protocol/protocol.h"
#include "tools/xplane_host/fake_xplane.h"

namespace brenlow::xplane_host {

// Plays the pilot's part in learning and checks the plugin's part. A flip runs a command through
// run_command or stores a value straight into a dataref. A check mark stands for learning:
// check_menu_item sets it and check_learning finds it through any_item_checked. check_learning
// also closes the frame's read count, so it has to run once per frame, after that frame's reads.
bool FakeXplane::flip_command(std::string_view name) {
  if (aircraft_.find_command(name) == nullptr) {
    print_("host: no command " + std::string(name) + " to flip");
    return false;
  }
  print_("host: flip " + std::string(name));
  return run_command(name);
}

bool FakeXplane::flip_dataref(std::string_view name, double value) {
  const auto open = name.find('[');
  Dataref* d = aircraft_.find_dataref(name.substr(0, open));
  std::size_t index = 0;
  if (open != std::string_view::npos) {
    const auto parsed = protocol::parse_xp_index(name.substr(open));
    // An index that does not parse becomes SIZE_MAX, which the range check below refuses.
    index = parsed ? *parsed : SIZE_MAX;
  }
  // An array needs an index and a scalar must not have one. For an array of 2 values, "name[1]"
  // passes, while "name[2]" and plain "name" are refused.
  if (d == nullptr || index >= d->values.size() ||
      (open == std::string_view::npos) == d->is_array()) {
    print_("host: no dataref " + std::string(name) + " to flip");
    return false;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  print_("host: flip " + std::string(name) + " = " + text);
  // Stored without asking whether the dataref is writable, since that limits plugins and not the
  // aircraft.
  d->values[index] = value;
  return true;
}

void FakeXplane::check_menu_item(void* id, int index, int check) {
  MenuItem* item = menu_item(id, index, "XPLMCheckMenuItem");
  if (item == nullptr) return;
  if (check < xplm_Menu_NoCheck || check > xplm_Menu_Checked) {
    problem("XPLMCheckMenuItem with a check that is not 0, 1 or 2");
    return;
  }
  // Compares with the old state, so item->check may change only after this. Going back to no check
  // mark at all prints nothing.
  if (item->check != check && check != xplm_Menu_NoCheck) {
    print_("host: menu " + menu_path(*menu(id, "XPLMCheckMenuItem")) + "/" + item->name +
           (check == xplm_Menu_Checked ? " checked" : " unchecked"));
  }
  item->check = check;
}

bool FakeXplane::menu_item_checked(std::string_view path) const {
  const MenuItem* item = find_menu_item(path);
  return item != nullptr && item->check == xplm_Menu_Checked;
}

bool FakeXplane::any_item_checked() const {
  for (const auto& m : menus_) {
    for (const MenuItem& item : m->items) {
      if (item.check == xplm_Menu_Checked) return true;
    }
  }
  return false;
}

int FakeXplane::handlers_on_others() const {
  int n = 0;
  for (const CommandHandler& h : handlers_) {
    // A command that existed before the plugin asked create_command for it is not in
    // created_commands_, so a handler on it counts here.
    if (!created_commands_.contains(h.command)) ++n;
  }
  return n;
}

void FakeXplane::check_learning() {
  const long long reads = reads_this_frame_;
  reads_last_frame_ = reads;
  reads_this_frame_ = 0;
  if (any_item_checked()) {
    frames_unchecked_ = 0;
    most_reads_while_learning_ = std::max(most_reads_while_learning_, reads);
    if (reads > MAX_READS_WHILE_LEARNING)
      problem("more than " + std::to_string(MAX_READS_WHILE_LEARNING) +
              " dataref reads in one frame while learning");
    return;
  }
  if (handlers_on_others() == 0) {
    frames_unchecked_ = 0;
    return;
  }
  // Counts frames in a row with no check mark and a handler left. Frames 1 to 60 pass and the 61st
  // is a problem; a new check mark or the last handler's removal starts the count again.
  if (++frames_unchecked_ > LEARNING_DRAIN_FRAMES)
    problem("a handler on a command the plugin did not create is still registered " +
            std::to_string(LEARNING_DRAIN_FRAMES) + " frames after learning stopped");
}

}  // namespace brenlow::xplane_host
