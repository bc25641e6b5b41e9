/*
 * Serves plain HTTP GET requests on a single I/O thread, one request per connection. Each accepted
 * socket goes to an Exchange, which reads the request, asks the handler for a reply, writes it and
 * shuts the connection down, while Accept() waits for the next one. The handler runs on that same
 * thread, so a slow one holds up every connection.
 */
#include "gamesite/MetricsServer.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <optional>
#include <thread>

namespace gamesite {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// Each pending operation captures a shared_ptr to its exchange, which keeps the buffers alive;
// when the last one completes, the object goes and its socket closes. It must therefore be created
// through make_shared.
class Exchange : public std::enable_shared_from_this<Exchange> {
 public:
  Exchange(tcp::socket socket, const MetricsServer::Handler& handler) : stream_(std::move(socket)), handler_(handler) {}

  void Run() {
    // Set once and not renewed for the write, so reading and answering share these ten seconds.
    stream_.expires_after(std::chrono::seconds(10));
    parser_.header_limit(8 * 1024);
    parser_.body_limit(0);
    http::async_read(stream_, buffer_, parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      // After a timeout, an oversized head or a body, the connection closes without a reply.
      if (!ec) self->Answer();
    });
  }

 private:
  void Answer() {
    const auto& request = parser_.get();
    MetricsReply reply;
    if (request.method() != http::verb::get) {
      reply = {405, "text/plain; charset=utf-8", "method not allowed\n"};
    } else {
      std::string_view target = request.target();
      // The query is cut off: "/a?b=1" becomes "/a". Without a '?', find() gives npos and the
      // whole target stays.
      reply = handler_(std::string(target.substr(0, target.find('?'))));
    }
    response_.version(request.version());
    response_.result(reply.status);
    response_.set(http::field::server, "gamesite");
    response_.set(http::field::content_type, reply.contentType);
    response_.set(http::field::cache_control, "no-store");
    response_.body() = std::move(reply.body);
    response_.keep_alive(false);
    // Derives Content-Length from the body, so it must follow the body's assignment.
    response_.prepare_payload();
    http::async_write(stream_, response_, [self = shared_from_this()](beast::error_code, std::size_t) {
      beast::error_code ignored;
      self->stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    });
  }

  beast::tcp_stream stream_;
  const MetricsServer::Handler& handler_;
  beast::flat_buffer buffer_;
  http::request_parser<http::empty_body> parser_;
  http::response<http::string_body> response_;
};

}  // namespace

struct MetricsServer::Impl {
  explicit Impl(Handler h) : handler(std::move(h)) {}

  void Accept() {
    acceptor->async_accept([this](beast::error_code ec, tcp::socket socket) {
      if (ec == net::error::operation_aborted || !acceptor->is_open()) return;
      if (!ec) std::make_shared<Exchange>(std::move(socket), handler)->Run();
      // An error on one accept does not end the loop; only an abort or a closed acceptor does.
      Accept();
    });
  }

  // Declared before `io` and so destroyed after it: exchanges still pending in `io` refer to this
  // handler.
  Handler handler;
  net::io_context io{1};
  std::optional<tcp::acceptor> acceptor;
  std::thread thread;
  bool started = false;
  bool stopped = false;
};

MetricsServer::MetricsServer(const std::string& host, std::uint16_t port, Handler handler)
    : impl_(std::make_unique<Impl>(std::move(handler))) {
  tcp::endpoint endpoint(net::ip::make_address(host), port);
  impl_->acceptor.emplace(impl_->io);
  impl_->acceptor->open(endpoint.protocol());
  // Must precede bind() to let a restarted server take a port whose old connections linger in
  // TIME_WAIT.
  impl_->acceptor->set_option(net::socket_base::reuse_address(true));
  impl_->acceptor->bind(endpoint);
  impl_->acceptor->listen();
}

MetricsServer::~MetricsServer() { Stop(); }

std::uint16_t MetricsServer::Port() const { return impl_->acceptor->local_endpoint().port(); }

void MetricsServer::Start() {
  if (impl_->started) return;
  impl_->started = true;
  // Queued before the thread starts, because run() returns at once when it has no work.
  impl_->Accept();
  impl_->thread = std::thread([this] { impl_->io.run(); });
}

void MetricsServer::Stop() {
  if (impl_->stopped) return;
  impl_->stopped = true;
  impl_->io.stop();
  // Joining first means that the acceptor is not closed while the I/O thread uses it.
  if (impl_->thread.joinable()) impl_->thread.join();
  beast::error_code ignored;
  impl_->acceptor->close(ignored);
}

}  // namespace gamesite
