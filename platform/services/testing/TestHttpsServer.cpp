/*
 * Runs a TLS listener on one background thread, so a test can talk to it over a real socket. The
 * constructor loads the certificate, binds the port and queues the first accept before it starts
 * the thread. Each accepted connection becomes a Session that goes from handshake to Read to
 * Answer and, on a kept connection, back to Read. A reply with a trickle interval takes the
 * timer-driven path instead. Sessions run on the server's thread alone, and the test's thread sees
 * their progress through two atomic counters.
 */
#include "services/testing/TestHttpsServer.h"

#include <utility>  // before Boost 1.74 asio, which uses std::exchange without it

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <thread>

namespace services::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// Member order matters: acceptor is built from io, so io comes first, and tls precedes io so that
// it outlives sessions still held by pending operations when io is destroyed.
struct TestHttpsServer::Impl {
  Handler handler;
  std::atomic<std::size_t> handshakes{0};
  std::atomic<std::size_t> requests{0};
  asio::ssl::context tls{asio::ssl::context::tls_server};
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::uint16_t port = 0;
  std::thread thread;

  // Nothing holds a list of sessions. The handler of the pending operation owns the session
  // through shared_from_this, so returning without starting another operation destroys it and
  // closes the connection.
  class Session : public std::enable_shared_from_this<Session> {
   public:
    Session(tcp::socket socket, Impl& server) : stream_(std::move(socket), server.tls), server_(server) {}

    // Separate from the constructor because shared_from_this works only once a shared_ptr owns the
    // object.
    void Start() {
      stream_.async_handshake(asio::ssl::stream_base::server, [self = shared_from_this()](beast::error_code ec) {
        if (ec) return;
        ++self->server_.handshakes;
        self->Read();
      });
    }

   private:
    void Read() {
      // Clears the headers and body of the previous request. buffer_ is kept, since it may already
      // hold the first bytes of the next one.
      request_ = {};
      http::async_read(stream_, buffer_, request_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
        if (ec) return;
        self->Answer();
      });
    }

    void Answer() {
      // Counted before the reply is written, so a client that has its answer finds its request in
      // the count.
      ++server_.requests;
      TestRequest request;
      request.method = std::string(request_.method_string());
      request.target = std::string(request_.target());
      request.contentType = std::string(request_[http::field::content_type]);
      request.body = request_.body();
      // Runs in line on the only server thread, so a handler that blocks holds up all other
      // connections too.
      const TestReply reply = server_.handler(request);
      if (reply.trickle.count() > 0) return Trickle(reply);
      response_ = {};
      response_.version(11);
      response_.result(static_cast<unsigned>(reply.status));
      response_.set(http::field::content_type, reply.contentType);
      response_.body() = reply.body;
      response_.keep_alive(request_.keep_alive());
      // Sets Content-Length from the body, so it must follow the body assignment; on a kept
      // connection the client needs it to see where the reply ends.
      response_.prepare_payload();
      // The write reads response_ until it completes, which is why the response is a member and
      // not a local.
      http::async_write(stream_, response_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
        if (ec) return;
        if (self->response_.keep_alive()) {
          self->Read();
        } else {
          self->stream_.async_shutdown([self](beast::error_code) {});
        }
      });
    }

    // Copies what it needs, because reply is a local of Answer and is gone before the first timer
    // fires. With status 200, body "abc" and 50 ms, the head announces Content-Length 3 and the
    // last byte leaves after about 150 ms.
    void Trickle(const TestReply& reply) {
      trickleInterval_ = reply.trickle;
      trickleBody_ = reply.body;
      trickleSent_ = 0;
      trickleHead_ = "HTTP/1.1 " + std::to_string(reply.status) + " Slow\r\nContent-Type: " + reply.contentType +
                     "\r\nContent-Length: " + std::to_string(reply.body.size()) + "\r\n\r\n";
      asio::async_write(stream_, asio::buffer(trickleHead_),
                        [self = shared_from_this()](beast::error_code ec, std::size_t) {
                          if (!ec) self->TrickleNext();
                        });
    }

    void TrickleNext() {
      if (trickleSent_ >= trickleBody_.size()) return Read();
      timer_.expires_after(trickleInterval_);
      timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
        if (ec) return;
        // Points into trickleBody_, so the index moves on only after the byte is written. Each
        // step starts from a completion handler, so a long body does not deepen the stack.
        asio::async_write(self->stream_, asio::buffer(&self->trickleBody_[self->trickleSent_], 1),
                          [self](beast::error_code ec2, std::size_t) {
                            if (ec2) return;
                            ++self->trickleSent_;
                            self->TrickleNext();
                          });
      });
    }

    beast::ssl_stream<beast::tcp_stream> stream_;
    Impl& server_;
    // Takes its executor from stream_, which must therefore be declared first.
    asio::steady_timer timer_{stream_.get_executor()};
    std::chrono::milliseconds trickleInterval_{0};
    std::string trickleHead_, trickleBody_;
    std::size_t trickleSent_ = 0;
    beast::flat_buffer buffer_;
    http::request<http::string_body> request_;
    http::response<http::string_body> response_;
  };

  void Accept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
      if (ec) return;
      std::make_shared<Session>(std::move(socket), *this)->Start();
      Accept();
    });
  }
};

TestHttpsServer::TestHttpsServer(const std::filesystem::path& certChainFile, const std::filesystem::path& keyFile,
                                 Handler handler)
    : impl_(std::make_unique<Impl>()) {
  impl_->handler = std::move(handler);
  impl_->tls.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                         asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1);
  impl_->tls.use_certificate_chain_file(certChainFile.string());
  impl_->tls.use_private_key_file(keyFile.string(), asio::ssl::context::pem);
  // Port 0 lets the system choose a free port, so servers running side by side do not collide; the
  // choice is read back after the bind.
  const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  impl_->port = impl_->acceptor.local_endpoint().port();
  // Must be queued before the thread starts: run() returns at once when io has no work.
  impl_->Accept();
  impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

// Stopping abandons pending operations, while join waits for a handler already running. The join
// must come before impl_ is destroyed, because the thread uses it through a raw pointer.
TestHttpsServer::~TestHttpsServer() {
  impl_->io.stop();
  impl_->thread.join();
}

std::uint16_t TestHttpsServer::Port() const { return impl_->port; }

std::string TestHttpsServer::BaseUrl() const { return "https://127.0.0.1:" + std::to_string(Port()) + "/"; }

std::size_t TestHttpsServer::Handshakes() const { return impl_->handshakes; }

std::size_t TestHttpsServer::Requests() const { return impl_->requests; }

// A POST of "hi" to /x as text/plain comes back with status 200 and the body "POST
// /x\ntext/plain\nhi".
TestReply TestHttpsServer::Echo(const TestRequest& request) {
  return {200, request.method + " " + request.target + "\n" + request.contentType + "\n" + request.body};
}

}  // namespace services::testing
