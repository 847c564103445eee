// FakeXplane: X-Plane 12's dataref list, as XPLMFindSymbol gives it, and its
// manners.

#include <string>

#include "tools/xplane_host/fake_xplane.h"

namespace brenlow::xplane_host {

// Answers the three functions of the dataref list from aircraft_.listed_datarefs() and checks how
// the plugin came by them. find_symbol notes each name it gives out in symbols_found_, and
// list_call looks there when one of the three runs. list_call only reports, so the call still goes
// on after a problem.
bool FakeXplane::lists_datarefs() const {
  return config_.xplane_version >= 12 && config_.dataref_list;
}

void* FakeXplane::find_symbol(const char* name, void* address) {
  if (name == nullptr || address == nullptr || !lists_datarefs()) return nullptr;
  symbols_found_.insert(name);
  return address;
}

void FakeXplane::list_call(const char* function) {
  if (!lists_datarefs()) {
    problem(std::string(function) + " called, which this X-Plane does not have");
  } else if (!symbols_found_.contains(function)) {
    problem(std::string(function) +
            " called without XPLMFindSymbol (imported, it keeps the plugin from loading "
            "in X-Plane 11)");
  }
}

int FakeXplane::count_datarefs() {
  list_call("XPLMCountDataRefs");
  return static_cast<int>(aircraft_.listed_datarefs().size());
}

void FakeXplane::datarefs_by_index(int offset, int count, void** out) {
  list_call("XPLMGetDataRefsByIndex");
  const auto& listed = aircraft_.listed_datarefs();
  // The signs are checked before the casts, and the sum is taken in std::size_t so that it cannot
  // overflow an int. With 10 datarefs, offset 8 and count 2 pass; count 3 makes 11, and out is
  // left untouched.
  if (out == nullptr || count < 0 || offset < 0 ||
      static_cast<std::size_t>(offset) + static_cast<std::size_t>(count) >
          listed.size()) {
    problem("XPLMGetDataRefsByIndex past the end of the list");
    return;
  }
  for (int i = 0; i < count; ++i) out[i] = listed[static_cast<std::size_t>(offset + i)];
}

void FakeXplane::dataref_info(void* ref, XPLMDataRefInfo_t* info) {
  list_call("XPLMGetDataRefInfo");
  if (info == nullptr || info->structSize != static_cast<int>(sizeof *info)) {
    problem("XPLMGetDataRefInfo without structSize set to sizeof(XPLMDataRefInfo_t)");
    return;
  }
  const Dataref* d = dataref(ref, "XPLMGetDataRefInfo");
  if (d == nullptr) return;
  // Points into the Dataref's own string, so it is valid only as long as that string is.
  info->name = d->name.c_str();
  info->type = d->types;
  info->writable = d->writable ? 1 : 0;
  info->owner = 0;
}

}  // namespace brenlow::xplane_host
