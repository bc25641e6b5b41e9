#pragma once
// Internal to gamesite: the parser every connection reads a request with, so that what a
// connection accepts can be tried on bytes alone.
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cstdint>

#include "gamesite/HttpsServer.h"

namespace gamesite {

using RequestParser = boost::beast::http::request_parser<boost::beast::http::string_body>;

// The server's header and body limits; set on a fresh parser before the first byte.
inline void LimitRequestParser(RequestParser& parser, const ServerLimits& limits) {
  parser.header_limit(static_cast<std::uint32_t>(limits.headerBytes));
  parser.body_limit(limits.bodyBytes);
}

}  // namespace gamesite
