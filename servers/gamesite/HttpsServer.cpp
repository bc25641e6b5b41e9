#include "gamesite/HttpsServer.h"

#include <openssl/ssl.h>
#include <sys/resource.h>

#include <array>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <list>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <unordered_map>

#include "gamesite/RequestParser.h"

namespace gamesite {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

namespace {

constexpr const char* kTls12Ciphers =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:"
    "ECDHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-AES256-GCM-SHA384:ECDHE-RSA-CHACHA20-POLY1305";

using SteadyClock = std::chrono::steady_clock;

// Where a connection is, from least to most worth keeping when the server must let one go:
// one that has not finished its TLS handshake has shown nothing; one reading a request has
// not completed it yet; one idle between requests has been served before; one whose request
// is being answered is never let go.
enum class Stage : int { Handshake = 0, Request = 1, Idle = 2, Answering = 3 };

class Session;

// What every connection of one server shares; connections keep it alive.
struct Shared {
  Shared(ServerLimits l, HttpHandler h, Log& g) : limits(l), handler(std::move(h)), log(g) {}

  // Takes a slot for a new connection. At the bound, the connection that has shown least
  // for longest is let go to make room; false when every open one is being answered.
  bool Admit();
  // Lets the least worthy connection go; false when none may go.
  bool ShedOne();
  bool ShedOneLocked(std::shared_ptr<Session>& letGo);
  void Register(Session* session) {
    std::lock_guard lock(slotsMutex);
    sessions.push_front(session);
    places.emplace(session, sessions.begin());
  }
  void Release(Session* session) {
    std::lock_guard lock(slotsMutex);
    --connections;
    if (auto it = places.find(session); it != places.end()) {
      sessions.erase(it->second);
      places.erase(it);
    }
  }

  ServerLimits limits;
  HttpHandler handler;
  Log& log;
  std::mutex slotsMutex;
  std::size_t connections = 0;  // open, or admitted and about to be
  std::size_t closing = 0;      // of them, let go and not yet gone
  // The open connections; not owned: each removes itself (under the lock) as it goes.
  std::list<Session*> sessions;
  std::unordered_map<Session*, std::list<Session*>::iterator> places;
  std::atomic<std::size_t> handshakes{0};
  std::atomic<std::uint64_t> shed{0};
};

class Session : public std::enable_shared_from_this<Session> {
 public:
  // The connection already holds its slot; the session gives it back.
  Session(tcp::socket socket, std::string address, ssl::context& ctx, std::shared_ptr<Shared> shared)
      : executor_(socket.get_executor()),
        socket_(std::move(socket)),
        firstBytes_(executor_),
        tls_(ctx),
        shared_(std::move(shared)),
        address_(std::move(address)) {
    MoveTo(Stage::Handshake);
  }
  ~Session() {
    if (letGo_) {
      std::lock_guard lock(shared_->slotsMutex);
      --shared_->closing;
    }
    shared_->Release(this);
  }

  void Run() {
    shared_->Register(this);
    net::dispatch(executor_, [self = shared_from_this()] { self->AwaitFirstBytes(); });
  }

  // Read by the thread that picks a connection to let go, under the slots lock.
  Stage CurrentStage() const { return static_cast<Stage>(stage_.load(std::memory_order_relaxed)); }
  std::int64_t StageSince() const { return since_.load(std::memory_order_relaxed); }
  // Marks the connection as let go (under the slots lock) and closes it on its own thread.
  void LetGo() {
    letGo_ = true;
    ++shared_->closing;
    net::post(executor_, [self = shared_from_this()] {
      beast::error_code ignored;
      if (self->stream_) {
        beast::get_lowest_layer(*self->stream_).socket().close(ignored);
      } else {
        self->socket_.close(ignored);
      }
    });
  }
  bool LetGoAlready() const { return letGo_; }

 private:
  void MoveTo(Stage stage) {
    stage_.store(static_cast<int>(stage), std::memory_order_relaxed);
    since_.store(SteadyClock::now().time_since_epoch().count(), std::memory_order_relaxed);
  }

  // A connection costs its TLS state (tens of KB) only once the client has sent something:
  // until then it is a bare socket, waited on up to the request deadline.
  void AwaitFirstBytes() {
    firstBytes_.expires_after(shared_->limits.requestTimeout);
    firstBytes_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (ec) return;  // the bytes came first
      beast::error_code ignored;
      self->socket_.close(ignored);
    });
    socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](beast::error_code ec) {
      if (ec || !self->socket_.is_open()) {
        self->firstBytes_.cancel();  // closed at the deadline or let go: nothing keeps it
        return;
      }
      self->stream_.emplace(std::move(self->socket_), self->tls_);
      self->Handshake();
    });
  }

  void Handshake() {
    // The deadline from accept to the end of the first request, less what the wait took.
    auto left = firstBytes_.expiry() - net::steady_timer::clock_type::now();
    firstBytes_.cancel();
    // One deadline for the handshake and the whole first request.
    beast::get_lowest_layer(*stream_).expires_after(
        std::max<net::steady_timer::duration>(left, std::chrono::milliseconds(1)));
    stream_->async_handshake(ssl::stream_base::server, [self = shared_from_this()](beast::error_code ec) {
      if (ec) return;  // scanners and aborted clients: nothing to say
      ++self->shared_->handshakes;
      self->MoveTo(Stage::Request);
      self->ReadHeader();
    });
  }

  void ReadHeader() {
    parser_.emplace();
    LimitRequestParser(*parser_, shared_->limits);
    http::async_read_header(*stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnHeader(ec); });
  }

  // Between requests: a kept-alive connection may stay quiet for the idle time; once the
  // next request's first bytes arrive, the request must be complete within its deadline.
  void AwaitNextRequest() {
    if (buffer_.size() > 0) {
      beast::get_lowest_layer(*stream_).expires_after(shared_->limits.requestTimeout);
      return ReadHeader();
    }
    beast::get_lowest_layer(*stream_).expires_after(shared_->limits.idleTimeout);
    MoveTo(Stage::Idle);
    stream_->async_read_some(buffer_.prepare(4096), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      if (ec) return self->Shutdown();
      self->buffer_.commit(n);
      self->MoveTo(Stage::Request);
      self->AwaitNextRequest();
    });
  }

  void OnHeader(beast::error_code ec) {
    if (ec) return Fail(ec);
    auto& head = parser_->get();
    if (!LimitRequestBody(*parser_, shared_->limits)) return Fail(http::error::body_limit);
    if (beast::iequals(head[http::field::expect], "100-continue")) {
      continue_ = http::response<http::empty_body>{http::status::continue_, head.version()};
      http::async_write(*stream_, continue_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
        if (ec) return;
        self->ReadBody();
      });
      return;
    }
    ReadBody();
  }

  void ReadBody() {
    http::async_read(*stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->Fail(ec);
      self->Dispatch();
    });
  }

  // A request that could not be read: answer what can be answered, then close.
  void Fail(beast::error_code ec) {
    if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == net::error::operation_aborted ||
        ec == ssl::error::stream_truncated || ec == net::error::eof || ec == net::error::connection_reset) {
      return Shutdown();
    }
    HttpResponse res;
    if (ec == http::error::header_limit) {
      res.status = 431;
      res.body = "request header too large";
    } else if (ec == http::error::body_limit) {
      res.status = 413;
      res.body = "request body too large";
    } else if (ec.category() == http::make_error_code(http::error::bad_target).category()) {
      res.status = 400;
      res.body = "malformed request";
    } else {
      return Shutdown();
    }
    keepAlive_ = false;
    Write(std::move(res), 11);
  }

  void Dispatch() {
    MoveTo(Stage::Answering);
    auto req = parser_->release();
    keepAlive_ = req.keep_alive();
    unsigned version = req.version();
    HttpRequest request{std::string(req.method_string()), std::string(req.target()),
                        std::string(req[http::field::content_type]), std::move(req.body()), address_};
    // An answer made on this connection's own thread (a read served from memory) is written
    // at once; one from another thread is handed over.
    auto executor = executor_;
    Respond respond = [self = shared_from_this(), executor, version](HttpResponse res) {
      net::dispatch(executor,
                    [self, version, res = std::move(res)]() mutable { self->Write(std::move(res), version); });
    };
    try {
      shared_->handler(std::move(request), std::move(respond));
    } catch (const std::exception& e) {
      shared_->log.Error(std::string("request handler failed: ") + e.what());
      keepAlive_ = false;
      Write({500, "text/plain; charset=utf-8", "internal error", {}}, version);
    }
  }

  // The head is written into a buffer the connection keeps, and goes out with the body in one
  // TLS record: no header container to fill per answer.
  void Write(HttpResponse res, unsigned version) {
    const auto status = static_cast<http::status>(res.status);
    const bool noBody = res.status < 200 || res.status == 204 || res.status == 304;
    head_.clear();
    head_ += version == 10 ? "HTTP/1.0 " : "HTTP/1.1 ";
    head_ += std::to_string(res.status);
    head_ += ' ';
    head_ += http::obsolete_reason(status);
    head_ += "\r\nServer: gamesite\r\nContent-Type: ";
    head_ += res.contentType;
    for (const auto& [name, value] : res.headers) {
      head_ += "\r\n";
      head_ += name;
      head_ += ": ";
      head_ += value;
    }
    if (!noBody) {
      head_ += "\r\nContent-Length: ";
      head_ += std::to_string(res.body.size());
    }
    // HTTP/1.1 keeps a connection unless told otherwise; HTTP/1.0 closes it unless asked.
    if (version >= 11 && !keepAlive_) head_ += "\r\nConnection: close";
    if (version < 11 && keepAlive_) head_ += "\r\nConnection: keep-alive";
    head_ += "\r\n\r\n";
    body_ = noBody ? std::string() : std::move(res.body);
    beast::get_lowest_layer(*stream_).expires_after(shared_->limits.writeTimeout);
    const std::array<net::const_buffer, 2> buffers{net::buffer(head_), net::buffer(body_)};
    net::async_write(*stream_, buffers, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return;
      if (!self->keepAlive_) return self->Shutdown();
      self->AwaitNextRequest();
    });
  }

  void Shutdown() {
    beast::get_lowest_layer(*stream_).expires_after(shared_->limits.writeTimeout);
    stream_->async_shutdown([self = shared_from_this()](beast::error_code) {
      beast::error_code ignored;
      beast::get_lowest_layer(*self->stream_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    });
  }

  net::any_io_executor executor_;
  tcp::socket socket_;  // until the first bytes arrive; then inside stream_
  net::steady_timer firstBytes_;
  ssl::context& tls_;
  std::optional<beast::ssl_stream<beast::tcp_stream>> stream_;
  std::shared_ptr<Shared> shared_;
  beast::flat_buffer buffer_;
  std::optional<RequestParser> parser_;
  http::response<http::empty_body> continue_;
  std::string head_;  // of the answer being written
  std::string body_;
  std::string address_;
  bool keepAlive_ = true;
  std::atomic<int> stage_{0};
  std::atomic<std::int64_t> since_{0};
  bool letGo_ = false;  // under the slots lock
};

bool Shared::Admit() {
  std::shared_ptr<Session> letGo;  // dropped after the lock: it may be the last owner
  std::lock_guard lock(slotsMutex);
  // Connections already let go make room as they close.
  if (connections - closing >= limits.maxConnections && !ShedOneLocked(letGo)) return false;
  ++connections;
  return true;
}

bool Shared::ShedOne() {
  std::shared_ptr<Session> letGo;
  std::lock_guard lock(slotsMutex);
  return ShedOneLocked(letGo);
}

// The connection in the least worthy stage, and of those the one longest in it.
bool Shared::ShedOneLocked(std::shared_ptr<Session>& letGo) {
  Session* victim = nullptr;
  for (Session* s : sessions) {
    if (s->LetGoAlready() || s->CurrentStage() == Stage::Answering) continue;
    if (!victim || s->CurrentStage() < victim->CurrentStage() ||
        (s->CurrentStage() == victim->CurrentStage() && s->StageSince() < victim->StageSince())) {
      victim = s;
    }
  }
  if (!victim) return false;
  // A session whose last owner is going is already closing: it gives its slot back anyway.
  letGo = victim->weak_from_this().lock();
  if (letGo) letGo->LetGo();
  ++shed;
  return true;
}

}  // namespace

// One io_context per I/O thread, each connection on one of them for its whole life: a
// request's steps then run on the thread that read it, with no hand-over between threads.
struct HttpsServer::Impl {
  Impl(ServerLimits limits, HttpHandler handler, Log& log, std::size_t threads)
      : shared(std::make_shared<Shared>(limits, std::move(handler), log)) {
    for (std::size_t i = 0; i < threads; ++i) ios.push_back(std::make_unique<net::io_context>(1));
    acceptor.emplace(*ios.front());
    retry.emplace(*ios.front());
  }

  void Accept() {
    net::io_context& next = *ios[nextIo++ % ios.size()];
    // No strand: the context has one thread, so a connection's handlers never run at once.
    acceptor->async_accept(next, [this](beast::error_code ec, tcp::socket socket) {
      if (ec == net::error::operation_aborted || !acceptor->is_open()) return;
      if (ec == net::error::no_descriptors || ec == net::error::no_buffer_space || ec == net::error::no_memory) {
        // Out of file descriptors: make room and try again shortly, rather than spin.
        shared->ShedOne();
        retry->expires_after(std::chrono::milliseconds(20));
        retry->async_wait([this](beast::error_code waitError) {
          if (!waitError) Accept();
        });
        return;
      }
      if (!ec) {
        beast::error_code endpointError;
        auto peer = socket.remote_endpoint(endpointError);
        std::string address = endpointError ? std::string() : peer.address().to_string();
        if (endpointError || !shared->Admit()) {
          beast::error_code ignored;
          socket.close(ignored);  // every slot busy answering (or gone already): turned away
        } else {
          socket.set_option(tcp::no_delay(true), ec);
          std::make_shared<Session>(std::move(socket), std::move(address), tls, shared)->Run();
        }
      }
      Accept();
    });
  }

  // Declared before the contexts, so connections (destroyed with their handlers) go first.
  ssl::context tls{ssl::context::tls_server};
  std::shared_ptr<Shared> shared;
  std::vector<std::unique_ptr<net::io_context>> ios;
  std::vector<net::executor_work_guard<net::io_context::executor_type>> keepRunning;
  std::optional<tcp::acceptor> acceptor;
  std::optional<net::steady_timer> retry;  // accepting again after running out of descriptors
  std::size_t nextIo = 0;                  // only touched on the acceptor's thread
  std::vector<std::thread> threads;
  bool started = false;
  bool stopped = false;
};

HttpsServer::HttpsServer(const std::string& host, std::uint16_t port, const ServerTls& tls, ServerLimits limits,
                         std::size_t threads, HttpHandler handler, Log& log)
    : impl_(std::make_unique<Impl>(limits, std::move(handler), log, std::max<std::size_t>(1, threads))) {
  auto& ctx = impl_->tls;
  ctx.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                  ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::no_compression |
                  ssl::context::single_dh_use);
  SSL_CTX_set_min_proto_version(ctx.native_handle(), TLS1_2_VERSION);
  SSL_CTX_set_options(ctx.native_handle(), SSL_OP_CIPHER_SERVER_PREFERENCE);
  // An idle connection holds no read and write buffers: thousands of them cost little.
  SSL_CTX_set_mode(ctx.native_handle(), SSL_MODE_RELEASE_BUFFERS);
  // TLS 1.2 only with forward secrecy and authenticated encryption; TLS 1.3 offers nothing else.
  if (SSL_CTX_set_cipher_list(ctx.native_handle(), kTls12Ciphers) != 1) {
    throw std::runtime_error("the TLS library knows none of the site's cipher suites");
  }
  ctx.use_certificate_chain_file(tls.certificateChain.string());
  ctx.use_private_key_file(tls.privateKey.string(), ssl::context::pem);

  tcp::endpoint endpoint(net::ip::make_address(host), port);
  auto& acceptor = *impl_->acceptor;
  acceptor.open(endpoint.protocol());
  acceptor.set_option(net::socket_base::reuse_address(true));
  acceptor.bind(endpoint);
  acceptor.listen(net::socket_base::max_listen_connections);
}

HttpsServer::~HttpsServer() { Stop(); }

std::size_t RaiseFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur == RLIM_INFINITY ? SIZE_MAX : static_cast<std::size_t>(limit.rlim_cur);
}

std::uint16_t HttpsServer::Port() const { return impl_->acceptor->local_endpoint().port(); }

void HttpsServer::Start() {
  if (impl_->started) return;
  impl_->started = true;
  impl_->Accept();
  for (auto& io : impl_->ios) {
    impl_->keepRunning.push_back(net::make_work_guard(*io));
    impl_->threads.emplace_back([&context = *io] { context.run(); });
  }
}

void HttpsServer::Stop() {
  if (impl_->stopped) return;
  impl_->stopped = true;
  for (auto& io : impl_->ios) io->stop();
  for (auto& t : impl_->threads) t.join();
  impl_->threads.clear();
  impl_->keepRunning.clear();
  beast::error_code ignored;
  impl_->acceptor->close(ignored);
}

std::size_t HttpsServer::Handshakes() const { return impl_->shared->handshakes.load(); }

std::size_t HttpsServer::OpenConnections() const {
  std::lock_guard lock(impl_->shared->slotsMutex);
  return impl_->shared->connections;
}

std::uint64_t HttpsServer::ConnectionsLetGo() const { return impl_->shared->shed.load(); }

}  // namespace gamesite
