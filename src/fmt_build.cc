// The compiled part of fmt, built once for the whole program.
//
// Debian ships fmt as a shared library and as headers. The program links
// statically, and the Windows and macOS builds take only the headers, so fmt
// is compiled from its headers here; every other file sees only declarations
// (no FMT_HEADER_ONLY), which keeps their builds quick. This file holds what
// the library's own src/format.cc holds: the formatting engine and its
// explicit instantiations. fmt/os.h's compiled part is not built: nothing
// here uses it.

#ifdef FMT_HEADER_ONLY
#error "fmt_build.cc must be built without FMT_HEADER_ONLY"
#endif

// The instantiations below mirror fmt 9's src/format.cc. Another version may
// instantiate other functions, which shows only as missing symbols at link
// time.
#include <fmt/core.h>
#if FMT_VERSION / 10000 != 9
#error \
    "fmt_build.cc mirrors fmt 9's src/format.cc: check its explicit instantiations against this fmt's, then update the version here"
#endif

#include <fmt/format-inl.h>

FMT_BEGIN_NAMESPACE
namespace detail {

template FMT_API auto dragonbox::to_decimal(float x) noexcept
    -> dragonbox::decimal_fp<float>;
template FMT_API auto dragonbox::to_decimal(double x) noexcept
    -> dragonbox::decimal_fp<double>;

#ifndef FMT_STATIC_THOUSANDS_SEPARATOR
template FMT_API locale_ref::locale_ref(const std::locale& loc);
template FMT_API auto locale_ref::get<std::locale>() const -> std::locale;
#endif

// Explicit instantiations for char.
template FMT_API auto thousands_sep_impl(locale_ref) -> thousands_sep_result<char>;
template FMT_API auto decimal_point_impl(locale_ref) -> char;
template FMT_API void buffer<char>::append(const char*, const char*);
template FMT_API void vformat_to(buffer<char>&, string_view,
                                 basic_format_args<FMT_BUFFER_CONTEXT(char)>, locale_ref);

// Explicit instantiations for wchar_t.
template FMT_API auto thousands_sep_impl(locale_ref) -> thousands_sep_result<wchar_t>;
template FMT_API auto decimal_point_impl(locale_ref) -> wchar_t;
template FMT_API void buffer<wchar_t>::append(const wchar_t*, const wchar_t*);

}  // namespace detail
FMT_END_NAMESPACE
