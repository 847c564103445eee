// What brenlow.xpl's catalogue of X-Plane's names holds, as the parts that
// walk it (names on request, learning) see it.

#ifndef BRENLOW_XPLANE_CORE_CATALOGUE_TYPES_H_
#define BRENLOW_XPLANE_CORE_CATALOGUE_TYPES_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace brenlow::xplane {

/// One numeric dataref of the catalogue: a scalar (int, float, double), or
/// one element of an int or float array ("name[3]").
struct CatalogueDataref {
  /// As listed and reported: the dataref's path, then "[n]" for an element.
  std::string name;
  /// Bytes of `name` that are the dataref's own path (before any "[").
  std::uint32_t path_bytes = 0;
  /// The element, or -1 for a scalar.
  int index = -1;
  /// Whether the dataref takes writes (X-Plane's list or DataRefs.txt says).
  bool writable = false;

  std::string_view path() const { return std::string_view(name).substr(0, path_bytes); }
};

/// The catalogue once built for the aircraft loaded: its commands and its
/// datarefs, each sorted by bytes. Valid until the catalogue is built again
/// (after the next user aircraft load), which also stops learning.
struct CatalogueView {
  std::span<const std::string> commands;
  std::span<const CatalogueDataref> datarefs;
};

}  // namespace brenlow::xplane

#endif  // BRENLOW_XPLANE_CORE_CATALOGUE_TYPES_H_
