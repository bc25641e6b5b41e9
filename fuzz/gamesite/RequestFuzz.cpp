// A connection's bytes, read the way the site reads them: the same parser with the same
// limits, header first and then the body, several requests in a row while the client
// keeps the connection alive, and the request handed on as the site's handler sees it.
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http.hpp>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "gamesite/Form.h"
#include "gamesite/HttpsServer.h"
#include "gamesite/RequestParser.h"

namespace {

namespace beast = boost::beast;
namespace http = beast::http;

// Feeds `bytes` until the parser says it has what it wanted; returns the bytes it took.
// Stops on an error or when the input runs out (a connection would then wait and time out).
std::size_t Feed(gamesite::RequestParser& parser, std::string_view bytes, bool headerOnly, beast::error_code& ec) {
  std::size_t used = 0;
  auto done = [&] { return headerOnly ? parser.is_header_done() : parser.is_done(); };
  while (!done()) {
    std::size_t n = parser.put(boost::asio::buffer(bytes.data() + used, bytes.size() - used), ec);
    used += n;
    if (ec == http::error::need_more) {
      ec = {};
      if (used == bytes.size()) break;
      if (n == 0) break;  // the parser wants more than there is
      continue;
    }
    if (ec) break;
    if (n == 0 && used == bytes.size()) break;
  }
  return used;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const gamesite::ServerLimits limits;
  for (int request = 0; request < 4 && !rest.empty(); ++request) {
    gamesite::RequestParser parser;
    gamesite::LimitRequestParser(parser, limits);
    beast::error_code ec;
    rest.remove_prefix(Feed(parser, rest, true, ec));
    if (ec || !parser.is_header_done()) return 0;

    auto& head = parser.get();
    volatile bool expectContinue = beast::iequals(head[http::field::expect], "100-continue");
    (void)expectContinue;

    parser.eager(true);
    rest.remove_prefix(Feed(parser, rest, false, ec));
    if (!ec && !parser.is_done() && rest.empty()) {
      parser.put_eof(ec);  // the client closed its side
    }
    if (ec || !parser.is_done()) return 0;

    auto req = parser.release();
    const bool keepAlive = req.keep_alive();
    gamesite::HttpRequest handed{std::string(req.method_string()), std::string(req.target()),
                                 std::string(req[http::field::content_type]), std::move(req.body())};
    if (handed.body.size() > limits.bodyBytes) __builtin_trap();  // the limit did not hold

    // The site splits the target at its '?' and reads the query as a form.
    std::string_view target = handed.target;
    auto question = target.find('?');
    if (question != std::string_view::npos) (void)gamesite::ParseForm(target.substr(question + 1));
    (void)gamesite::ParseForm(handed.body);
    if (!keepAlive) return 0;
  }
  return 0;
}
