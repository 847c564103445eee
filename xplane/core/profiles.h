// Aircraft profiles: which of the mapping file's profiles the user's aircraft
// takes, and the mapping in force with it laid over the file's top level.
// Pure functions over values they do not keep; any thread. with_profile
// copies the table (it allocates); the rest allocate nothing.

#ifndef BRENLOW_XPLANE_CORE_PROFILES_H_
#define BRENLOW_XPLANE_CORE_PROFILES_H_

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "xplane/core/mapping_types.h"

namespace brenlow::xplane {

/// The profile for the user's aircraft: the one named after its .acf file
/// name, else "icao:" + its ICAO code, names compared without regard to ASCII
/// case; nothing when neither names one (or both are empty). `passed_over`
/// gets the ICAO profile when the file name's won over it.
std::optional<std::size_t> choose_profile(
    const std::vector<Profile>& profiles, std::string_view acf_file,
    std::string_view icao, std::optional<std::size_t>* passed_over = nullptr);

/// `mapping`'s rows with `profile`'s beside them, to be resolved first (no
/// profiles kept); the profile's states in place of the top level's.
Mapping with_profile(const Mapping& mapping, const Profile* profile);

namespace detail {

/// Whether `a` and `b` are the same but for ASCII case (as profile names
/// compare).
bool same_without_case(std::string_view a, std::string_view b);

/// Whether `name` can name a profile: "<file>.acf", or "icao:" and a code of
/// 1 to 40 printable ASCII bytes (X-Plane keeps the code in 40 bytes).
bool valid_profile_name(std::string_view name);

}  // namespace detail
}  // namespace brenlow::xplane

#endif  // BRENLOW_XPLANE_CORE_PROFILES_H_
