// The compiled part of spdlog, built once for the whole program.
//
// Debian ships spdlog as a shared library and as headers. The program links
// statically, so spdlog is compiled from its headers; every other file sees
// only declarations (SPDLOG_COMPILED_LIB), which keeps their builds quick. This
// file holds what the library's own compiled sources hold for the parts the
// program uses: loggers, the sink bases, the standard-output sink and the
// file helper.

#ifndef SPDLOG_COMPILED_LIB
#error "spdlog_build.cc needs SPDLOG_COMPILED_LIB"
#endif

// The list of -inl.h files below mirrors spdlog 1.10's own compiled sources
// (spdlog.cpp, stdout_sinks.cpp, file_sinks.cpp). Another version may have
// moved code between them, which shows only as missing symbols at link time.
#include <spdlog/version.h>
#if SPDLOG_VER_MAJOR != 1 || SPDLOG_VER_MINOR != 10
#error \
    "spdlog_build.cc mirrors spdlog 1.10's compiled sources: check its list of -inl.h files against this spdlog's src/*.cpp, then update the version here"
#endif

#include <spdlog/common-inl.h>
#include <spdlog/details/backtracer-inl.h>
#include <spdlog/details/file_helper-inl.h>
#include <spdlog/details/log_msg-inl.h>
#include <spdlog/details/log_msg_buffer-inl.h>
#include <spdlog/details/null_mutex.h>
#include <spdlog/details/os-inl.h>
#include <spdlog/logger-inl.h>
#include <spdlog/pattern_formatter-inl.h>
#include <spdlog/sinks/base_sink-inl.h>
#include <spdlog/sinks/sink-inl.h>
#include <spdlog/sinks/stdout_sinks-inl.h>

#include <mutex>

template class SPDLOG_API spdlog::sinks::base_sink<std::mutex>;
template class SPDLOG_API spdlog::sinks::base_sink<spdlog::details::null_mutex>;
template class SPDLOG_API spdlog::sinks::stdout_sink_base<spdlog::details::console_mutex>;
template class SPDLOG_API spdlog::sinks::stdout_sink<spdlog::details::console_mutex>;
