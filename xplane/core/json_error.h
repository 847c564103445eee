// What is wrong with a mapping file that is not JSON, in a pilot's words:
// where (line and column) and, for the usual mistakes, which one it is. Pure;
// allocates its result only, any thread.

#ifndef BRENLOW_XPLANE_CORE_JSON_ERROR_H_
#define BRENLOW_XPLANE_CORE_JSON_ERROR_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace brenlow::xplane {

/// The problem nlohmann::json's parser reported for `text`, as
/// "line 12, column 5: <what>". `byte` and `what` are the parse error's byte
/// (1-based, the last byte the parser read) and its what(). The usual
/// mistakes are named: a comma after the last item, a comma missing between
/// two items, a comment, single quotes, a byte that is not UTF-8, the text
/// ending too early; for them the place is that of the mistake (the comma
/// too many, the item after the missing one, the comment), else the parser's
/// own place and words. Columns count characters, tabs as one.
std::string describe_json_error(std::string_view text, std::size_t byte,
                                std::string_view what);

}  // namespace brenlow::xplane

#endif  // BRENLOW_XPLANE_CORE_JSON_ERROR_H_
