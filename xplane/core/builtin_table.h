// The built-in table: brenlow's 56 command names and 22 components on stock
// X-Plane 11 and 12, the rows a mapping file's rows lie over. Built afresh at
// each call (it allocates the table's rows); touches nothing shared, so any
// thread may call it. Each command's alternatives are listed so that the
// first one this X-Plane has serves both versions.

#ifndef BRENLOW_XPLANE_CORE_BUILTIN_TABLE_H_
#define BRENLOW_XPLANE_CORE_BUILTIN_TABLE_H_

#include "xplane/core/mapping_types.h"

namespace brenlow::xplane {

/// The built-in table (file rows empty, no states, no profiles).
Mapping builtin_mapping();

}  // namespace brenlow::xplane

#endif  // BRENLOW_XPLANE_CORE_BUILTIN_TABLE_H_
