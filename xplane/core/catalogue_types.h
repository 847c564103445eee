// What brenlow.xpl's catalogue of X-Plane's names holds, as the parts that
// walk it (names on request, learning) see it.

#ifndef BRENLOW_XPLANE_CORE_CATALOGUE_TYPES_H_
#define BRENLOW_XPLANE_CORE_CATALOGUE_TYPES_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace brenlow::xplane {

/// Where a name's words (X-Plane's description of it) are in the
/// catalogue's text of words (CatalogueView::words); none when `bytes` is 0.
struct CatalogueWords {
  std::uint32_t at = 0;
  std::uint32_t bytes = 0;
  bool operator==(const CatalogueWords&) const = default;
};

/// One command of the catalogue.
struct CatalogueCommand {
  std::string name;
  CatalogueWords words;
};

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
  CatalogueWords words;

  std::string_view path() const { return std::string_view(name).substr(0, path_bytes); }
};

/// The catalogue in force: its commands and its datarefs, each sorted by
/// bytes, each name once. Valid until another catalogue comes into force
/// (Catalogue::generation() changes).
struct CatalogueView {
  std::span<const CatalogueCommand> commands;
  std::span<const CatalogueDataref> datarefs;
  /// The text every entry's words are a piece of.
  std::string_view words;

  std::string_view words_of(CatalogueWords w) const {
    return words.substr(w.at, w.bytes);
  }
};

}  // namespace brenlow::xplane

#endif  // BRENLOW_XPLANE_CORE_CATALOGUE_TYPES_H_
