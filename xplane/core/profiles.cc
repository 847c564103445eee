// Choosing an aircraft's profile by its file name or ICAO code, names
// compared without ASCII case, and laying it over the file's rows.

#include "xplane/core/profiles.h"

#include <algorithm>

namespace brenlow::xplane {
namespace {

using detail::same_without_case;

// Bytes outside A-Z pass through unchanged, so accented letters in a file name must match byte for
// byte.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool starts_without_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         same_without_case(text.substr(0, prefix.size()), prefix);
}

bool ends_without_case(std::string_view text, std::string_view suffix) {
  // The size test must come first: with a shorter text the unsigned subtraction would wrap and
  // substr would throw.
  return text.size() >= suffix.size() &&
         same_without_case(text.substr(text.size() - suffix.size()), suffix);
}

}  // namespace

namespace detail {

bool same_without_case(std::string_view a, std::string_view b) {
  // Equal sizes are checked first because std::equal takes b's length on trust.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

bool valid_profile_name(std::string_view name) {
  // More than 4 bytes means a bare ".acf" is refused, while "a.acf" passes.
  if (!starts_without_case(name, "icao:"))
    return name.size() > 4 && ends_without_case(name, ".acf");
  const std::string_view code = name.substr(5);
  // The bounds shut out spaces, control bytes and DEL; bytes above 0x7f fail whether char is
  // signed or not.
  return !code.empty() && code.size() <= 40 &&
         std::all_of(code.begin(), code.end(),
                     [](char c) { return c > 0x20 && c < 0x7f; });
}

}  // namespace detail

std::optional<std::size_t> choose_profile(const std::vector<Profile>& profiles,
                                          std::string_view acf_file,
                                          std::string_view icao,
                                          std::optional<std::size_t>* passed_over) {
  std::optional<std::size_t> by_file;
  std::optional<std::size_t> by_icao;
  // The loop runs to the end, so of two profiles with the same name the later wins, and an ICAO
  // match is still found after a file match.
  for (std::size_t i = 0; i < profiles.size(); ++i) {
    const std::string_view name = profiles[i].name;
    if (starts_without_case(name, "icao:")) {
      // Without the empty check, a profile named just "icao:" would match an aircraft that has no
      // code.
      if (!icao.empty() && same_without_case(name.substr(5), icao)) by_icao = i;
    } else if (!acf_file.empty() && same_without_case(name, acf_file)) {
      by_file = i;
    }
  }
  // Written on every call, so a caller's old value is cleared when nothing was passed over.
  if (passed_over != nullptr) *passed_over = by_file ? by_icao : std::nullopt;
  return by_file ? by_file : by_icao;
}

Mapping with_profile(const Mapping& mapping, const Profile* profile) {
  Mapping m;
  m.commands = mapping.commands;
  m.components = mapping.components;
  m.file_commands = mapping.file_commands;
  m.file_components = mapping.file_components;
  m.states = mapping.states;
  if (profile == nullptr) return m;
  m.profile_commands = profile->commands;
  m.profile_components = profile->components;
  // Replaces the states copied above outright, even when the profile's own are empty; the two are
  // not merged.
  m.states = profile->states;
  return m;
}

}  // namespace brenlow::xplane
