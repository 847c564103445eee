// The compiled part of Asio, built once for the whole program.
//
// Every other file is compiled with ASIO_SEPARATE_COMPILATION and sees only
// Asio's declarations and templates; the library's non-template code
// (the io_context's scheduler, the reactor, socket operations, error
// categories) is compiled here alone, instead of in every file that includes
// an Asio header.

#ifndef ASIO_SEPARATE_COMPILATION
#error "asio_build.cc needs ASIO_SEPARATE_COMPILATION"
#endif

#include <asio/impl/src.hpp>
