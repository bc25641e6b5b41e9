// Boost.Asio, its TLS streams and Boost.Beast, compiled once for the whole
// project: every target that includes them links asio_beast, which sets the
// separate-compilation switches, so their own files only see declarations.
#include <boost/asio/impl/src.hpp>
#include <boost/asio/ssl/impl/src.hpp>
#include <boost/beast/src.hpp>
