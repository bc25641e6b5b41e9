/*
 * Turns a relay's figures into Prometheus text and serves them over HTTP. Start parses the
 * address, binds, queues the first accept and then starts one thread that runs all the network
 * work. Each accepted connection carries one exchange: the request is read, its path goes to the
 * handler, and the answer is written before the socket is shut down. The handlers built by
 * ForRelay ask the relay for its state on every request, so nothing is cached between them.
 */
#include "relay/Metrics.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <cstdio>
#include <thread>

namespace relay {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Appends one sample. The format allows HELP and TYPE once per metric name, so a further sample of
// the same name passes a null help and must directly follow the first.
void Metric(std::string& out, const char* name, const char* type, const char* help, double value,
            const char* labels = "") {
  if (help != nullptr) {
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
  }
  char number[64];
  // Seventeen significant digits bring a double back exactly, and whole counts up to 2^53 print
  // without an exponent.
  std::snprintf(number, sizeof number, "%.17g", value);
  out += name;
  out += labels;
  out += ' ';
  out += number;
  out += '\n';
}

}  // namespace

std::string MetricsText(const RelayFigures& f) {
  std::string out;
  const auto count = [](std::uint64_t v) { return static_cast<double>(v); };
  Metric(out, "relay_events_forwarded_total", "counter", "Events delivered, one per recipient.",
         count(f.counters.eventsForwarded));
  Metric(out, "relay_events_dropped_total", "counter",
         "Events dropped: over the sender's rate, or over a receiver's bound in one pass.",
         count(f.counters.rateDropped), "{reason=\"rate\"}");
  Metric(out, "relay_events_dropped_total", "counter", nullptr, count(f.counters.unreliableDropped),
         "{reason=\"receiver_bound\"}");
  Metric(out, "relay_slow_readers_disconnected_total", "counter",
         "Peers let go because too much waited to be sent to them.", count(f.counters.backlogDisconnects));
  Metric(out, "relay_spectator_messages_total", "counter",
         "Messages of a match's confirmed frames sent to its spectators.", count(f.counters.spectatorMessages));
  Metric(out, "relay_protocol_violations_total", "counter", "Peers disconnected for breaking the protocol.",
         count(f.counters.violations));
  Metric(out, "relay_seats_kept_total", "counter", "Lost connections whose seats were kept for the player's return.",
         count(f.counters.seatsKept));
  Metric(out, "relay_rejoins_total", "counter", "Seats taken back after a lost connection.", count(f.counters.rejoins),
         "{result=\"back\"}");
  Metric(out, "relay_rejoins_total", "counter", nullptr, count(f.counters.rejoinsRefused), "{result=\"refused\"}");
  Metric(out, "relay_peers", "gauge", "Connections, introduced or not.", static_cast<double>(f.peers));
  Metric(out, "relay_players", "gauge", "Players (introduced connections) on this node.", f.players);
  Metric(out, "relay_rooms", "gauge", "Rooms on this node.", f.rooms);
  Metric(out, "relay_draining", "gauge", "1 while the node drains before it stops.", f.draining ? 1 : 0);
  // Outside a region these lines are left out, since a 0 would read as a directory that cannot be
  // reached.
  if (f.inRegion) {
    Metric(out, "relay_directory_reachable", "gauge", "1 when the region's directory answered the last publication.",
           f.directoryReachable ? 1 : 0);
    Metric(out, "relay_directory_errors_total", "counter", "Directory round trips that failed.",
           count(f.directoryErrors));
    Metric(out, "relay_directory_round_trip_seconds", "gauge", "How long the last directory round trip took.",
           f.directoryRoundTripSeconds);
  }
  return out;
}

// The acceptor is built from io, so io must stay declared before it; it is then also destroyed
// after it.
struct MetricsServer::State {
  Handler handler;
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::string address;  // as bound
  std::thread thread;

  void Accept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
      if (ec) return;  // closed: the server stops
      Serve(std::make_shared<beast::tcp_stream>(std::move(socket)));
      // The next accept is queued while the exchange is still under way, so a slow client does not
      // hold up the others. The handler itself runs on this one thread, and while it works nothing
      // else is served.
      Accept();
    });
  }

  void Serve(std::shared_ptr<beast::tcp_stream> stream) {
    struct Exchange {
      beast::flat_buffer buffer;
      http::request_parser<http::empty_body> parser;
      http::response<http::string_body> response;
    };
    // The buffer, parser and response must outlive the asynchronous calls that use them. The
    // callbacks hold the shared pointers, and the connection closes when the last of them is gone.
    auto exchange = std::make_shared<Exchange>();
    exchange->parser.header_limit(8 * 1024);
    // Set once per connection, so the five seconds cover reading the request and writing the
    // answer together.
    stream->expires_after(std::chrono::seconds(5));  // a client that says nothing is let go
    http::async_read(*stream, exchange->buffer, exchange->parser,
                     [this, stream, exchange](beast::error_code ec, std::size_t) {
                       if (ec) return;
                       const auto& request = exchange->parser.get();
                       Answer answer;
                       if (request.method() != http::verb::get && request.method() != http::verb::head) {
                         answer = {405, "only GET\n"};
                       } else {
                         std::string_view target(request.target().data(), request.target().size());
                         // Drops the query: "/metrics?x=1" becomes "/metrics". Without a '?' find
                         // gives npos and the whole target stays.
                         target = target.substr(0, target.find('?'));
                         answer = handler(target);
                       }
                       auto& response = exchange->response;
                       response.version(request.version());
                       response.result(static_cast<unsigned>(answer.status));
                       response.set(http::field::content_type, answer.contentType);
                       response.keep_alive(false);
                       if (request.method() != http::verb::head) response.body() = std::move(answer.body);
                       // Sets the length header from the body, so it has to come after the body is
                       // in place.
                       response.prepare_payload();
                       http::async_write(*stream, response, [stream, exchange](beast::error_code, std::size_t) {
                         beast::error_code ignored;
                         stream->socket().shutdown(tcp::socket::shutdown_both, ignored);
                       });
                     });
  }
};

MetricsServer::MetricsServer(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<MetricsServer> MetricsServer::Start(const std::string& listen, Handler handler, std::string& error) {
  // The last colon splits host from port, because an IPv6 host has colons of its own: "[::1]:9100"
  // gives "[::1]" and 9100. The brackets come off below, as make_address takes the bare address.
  const auto colon = listen.rfind(':');
  if (colon == std::string::npos || colon == 0) {
    error = "not a usable metrics address: '" + listen + "' (expected host:port)";
    return nullptr;
  }
  auto state = std::make_unique<State>();
  state->handler = std::move(handler);
  beast::error_code ec;
  std::string host = listen.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  const auto address = asio::ip::make_address(host, ec);
  unsigned long port = 0;
  try {
    port = std::stoul(listen.substr(colon + 1));
  } catch (const std::exception&) {
    // One past the highest port, so text that is no number fails the same check as a port out of
    // range.
    port = 65536;
  }
  if (ec || port > 65535) {
    error = "not a usable metrics address: '" + listen + "' (expected an IP address and a port)";
    return nullptr;
  }
  const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
  state->acceptor.open(endpoint.protocol(), ec);
  // Lets a restarted relay bind while connections of the previous run still linger. Each step runs
  // only if ec is clear, so the first failure is the one reported.
  if (!ec) state->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) state->acceptor.bind(endpoint, ec);
  if (!ec) state->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    error = "cannot listen for metrics on " + listen + ": " + ec.message();
    return nullptr;
  }
  // Asked of the socket rather than taken from listen, since port 0 is replaced by a real one at
  // the bind.
  const auto bound = state->acceptor.local_endpoint(ec);
  const std::string ip = bound.address().to_string();
  state->address = (bound.address().is_v6() ? "[" + ip + "]" : ip) + ":" + std::to_string(bound.port());
  // Queued before the thread starts: run() returns at once when it has no work.
  state->Accept();
  // The unique_ptr moves into the server below, but the State it points to stays where it is, so
  // the thread can keep this pointer.
  State* running = state.get();
  state->thread = std::thread([running] { running->io.run(); });
  return std::unique_ptr<MetricsServer>(new MetricsServer(std::move(state)));
}

MetricsServer::~MetricsServer() {
  asio::post(state_->io, [state = state_.get()] {
    beast::error_code ignored;
    state->acceptor.close(ignored);
  });
  // Makes run() return without waiting for exchanges still open. The join must finish before
  // state_ is destroyed, because the callbacks use it.
  state_->io.stop();
  state_->thread.join();
}

std::string MetricsServer::Address() const { return state_->address; }

namespace {

// Serves both Relay and RelayNode, which need only offer Figures() and Ready(). The handler keeps
// a reference, so the relay must outlive the server, and both methods are called on the server's
// thread.
template <typename Source>
MetricsServer::Handler AnswersOf(const Source& relay) {
  return [&relay](std::string_view path) -> MetricsServer::Answer {
    if (path == "/metrics") return {200, MetricsText(relay.Figures()), "text/plain; version=0.0.4; charset=utf-8"};
    if (path == "/healthz") return {200, "ok\n"};
    if (path == "/readyz") {
      if (relay.Ready()) return {200, "ready\n"};
      const RelayFigures figures = relay.Figures();
      // Draining is named first, so a draining node of a region says so even when its directory is
      // out of reach too.
      return {503, figures.draining   ? "draining\n"
                   : figures.inRegion ? "the region's directory cannot be reached\n"
                                      : "not serving\n"};
    }
    return {404, "not found\n"};
  };
}

}  // namespace

MetricsServer::Handler MetricsServer::ForRelay(const Relay& relay) { return AnswersOf(relay); }

MetricsServer::Handler MetricsServer::ForRelay(const RelayNode& node) { return AnswersOf(node); }

}  // namespace relay
