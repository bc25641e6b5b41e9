#pragma once
// Internal to gamesite: the parser every connection reads a request with, so that what a
// connection accepts can be tried on bytes alone.
#include <algorithm>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cstdint>

#include "gamesite/HttpsServer.h"

namespace gamesite {

using RequestParser = boost::beast::http::request_parser<boost::beast::http::string_body>;

// The server's header and body limits; set on a fresh parser before the first byte.
inline void LimitRequestParser(RequestParser& parser, const ServerLimits& limits) {
  parser.header_limit(static_cast<std::uint32_t>(limits.headerBytes));
  // A path that may carry more is known only once the head is read, and the head's length
  // is checked against the limit as it is read: the larger limit until then, and the request's
  // own once its path is known (LimitRequestBody).
  parser.body_limit(limits.largeBodyPaths.empty() ? limits.bodyBytes
                                                  : std::max(limits.bodyBytes, limits.largeBodyBytes));
}

// After the head: the body limit of the request's path. False when its announced length is
// past that limit already.
inline bool LimitRequestBody(RequestParser& parser, const ServerLimits& limits) {
  const auto target = parser.get().target();
  const auto path = target.substr(0, target.find('?'));
  std::size_t limit = limits.bodyBytes;
  for (const auto& large : limits.largeBodyPaths)
    if (path == large) limit = std::max(limit, limits.largeBodyBytes);
  if (const auto length = parser.content_length(); length && *length > limit) return false;
  parser.body_limit(limit);
  return true;
}

}  // namespace gamesite
