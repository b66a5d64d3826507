// Beast speaks std::string_view, as the rest of the program does.
#define BOOST_BEAST_USE_STD_STRING_VIEW
#include "serve/http_server.hpp"

#include <fmt/format.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <charconv>
#include <chrono>
#include <csignal>
#include <optional>
#include <thread>
#include <vector>

namespace tessary::app::serve {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

struct HttpServer::State {
  explicit State(const Router& r) : router(r), acceptor(ioc) {}

  const Router& router;
  net::io_context ioc;
  tcp::acceptor acceptor;
  std::atomic<size_t> sessions{0};
};

namespace {

// The part of a body a Range header asks for: "bytes=A-B", "bytes=A-" or "bytes=-N". None when
// the header is absent, malformed or asks for several ranges, which are then answered with the
// whole body, as HTTP allows; `unsatisfiable` when it starts past the end.
struct ByteRange {
  uint64_t first = 0;
  uint64_t last = 0;
  bool unsatisfiable = false;
};

std::optional<uint64_t> decimal(std::string_view text) {
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<ByteRange> byte_range(std::string_view header, uint64_t size) {
  if (!header.starts_with("bytes=")) return std::nullopt;
  header.remove_prefix(6);
  const size_t dash = header.find('-');
  if (dash == std::string_view::npos || header.find(',') != std::string_view::npos)
    return std::nullopt;
  const std::string_view from = header.substr(0, dash);
  const std::string_view to = header.substr(dash + 1);
  if (from.empty()) {
    const auto suffix = decimal(to);
    if (!suffix) return std::nullopt;
    if (*suffix == 0 || size == 0) return ByteRange{.unsatisfiable = true};
    return ByteRange{size - std::min(*suffix, size), size - 1};
  }
  const auto first = decimal(from);
  const auto last = to.empty() ? std::optional<uint64_t>(UINT64_MAX) : decimal(to);
  if (!first || !last || *last < *first) return std::nullopt;
  if (*first >= size) return ByteRange{.unsatisfiable = true};
  return ByteRange{*first, std::min(*last, size - 1)};
}

bool ip_literal(std::string_view host) {
  boost::system::error_code ec;
  if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
  (void)net::ip::make_address(std::string(host), ec);
  return !ec;
}

// Whether the Host header names this server: localhost or the address listened on, with our port
// (which may be left out only when it is 80). On an address of every interface, any address
// literal: only a name can be rebound to another address.
bool host_allowed(std::string_view host, const tcp::endpoint& local) {
  std::string_view name = host;
  std::optional<uint64_t> port;
  const size_t colon = host.rfind(':');
  if (colon != std::string_view::npos && host.find(']', colon) == std::string_view::npos) {
    name = host.substr(0, colon);
    port = decimal(host.substr(colon + 1));
    if (!port) return false;
  }
  if (port ? *port != local.port() : local.port() != 80) return false;
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "localhost") return true;
  const net::ip::address& bound = local.address();
  if (bound.is_unspecified()) return ip_literal(lower);
  const std::string own = bound.is_v6() ? "[" + bound.to_string() + "]" : bound.to_string();
  return lower == own;
}

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, HttpServer::State& state)
      : stream_(std::move(socket)), state_(state) {
    ++state_.sessions;
  }
  ~Session() { --state_.sessions; }

  void start() {
    net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read(); });
  }

 private:
  void read() {
    parser_.emplace();
    parser_->header_limit(ServerLimits::kHeaderLimit);
    parser_->body_limit(0);
    stream_.expires_after(std::chrono::seconds(ServerLimits::kIdleTimeoutSeconds));
    http::async_read(stream_, buffer_, *parser_,
                     beast::bind_front_handler(&Session::on_read, shared_from_this()));
  }

  void on_read(beast::error_code ec, size_t) {
    if (!ec) return answer(parser_->get());
    if (ec == http::error::header_limit || ec == http::error::buffer_overflow)
      return refuse(431, "The request's line and headers are too long");
    if (ec == http::error::body_limit || ec == http::error::unexpected_body)
      return refuse(413, "Requests carry no body here");
    if (ec.category() == http::make_error_code(http::error::bad_target).category() &&
        ec != http::error::end_of_stream && ec != http::error::partial_message)
      return refuse(400, "The request is not well-formed HTTP");
    close();  // the client left, went quiet, or the connection failed
  }

  void answer(const http::request<http::empty_body>& request) {
    keep_alive_ = request.keep_alive();
    head_only_ = request.method() == http::verb::head;
    if (request.method() != http::verb::get && !head_only_) {
      send(error_answer(405, "Only GET and HEAD are answered"), request.version());
      head_.set(http::field::allow, "GET, HEAD");
      return write_head();
    }
    beast::error_code ec;
    const tcp::endpoint local = stream_.socket().local_endpoint(ec);
    if (ec) return close();
    const auto host = request.find(http::field::host);
    if (host == request.end() || !host_allowed(host->value(), local)) {
      keep_alive_ = false;
      send(error_answer(403, "This server answers only requests addressed to it"),
           request.version());
      return write_head();
    }
    const std::string_view target = request.target();
    send(state_.router.answer(target), request.version(), request[http::field::range]);
    write_head();
  }

  // Answers a request that could not be read, then closes: what follows it cannot be trusted.
  void refuse(unsigned status, std::string message) {
    keep_alive_ = false;
    head_only_ = false;
    send(error_answer(status, std::move(message)), 11);
    write_head();
  }

  // Prepares the head and the part of the body to send.
  void send(Response response, unsigned version, std::string_view range = {}) {
    response_ = std::move(response);
    const uint64_t size = response_.size();
    body_ = response_.bytes();
    skip_ = 0;
    left_ = size;
    head_ = {};
    head_.version(version);
    head_.result(response_.status);
    head_.set(http::field::content_type, response_.content_type);
    head_.set(http::field::cache_control, "no-store");
    head_.set("X-Content-Type-Options", "nosniff");
    head_.set("Content-Security-Policy",
              "default-src 'self'; img-src 'self' data:; media-src 'self'; "
              "frame-ancestors 'none'");
    if (!response_.disposition.empty())
      head_.set(http::field::content_disposition, response_.disposition);
    if (response_.byte_ranges) {
      head_.set(http::field::accept_ranges, "bytes");
      if (auto part = byte_range(range, size); part && response_.status == 200) {
        if (part->unsatisfiable) {
          response_ = error_answer(416, "The range lies outside the resource");
          head_.result(416);
          head_.set(http::field::content_type, response_.content_type);
          head_.set(http::field::content_range, fmt::format("bytes */{}", size));
          head_.erase(http::field::content_disposition);
          body_ = response_.bytes();
          left_ = body_.size();
        } else {
          head_.result(http::status::partial_content);
          head_.set(http::field::content_range,
                    fmt::format("bytes {}-{}/{}", part->first, part->last, size));
          skip_ = part->first;
          left_ = part->last - part->first + 1;
        }
      }
    }
    streamed_ = std::get_if<Streamed>(&response_.body);
    head_.content_length(left_);
    head_.keep_alive(keep_alive_);
  }

  // The next piece of the body to send, at most kPieceSize bytes of one in memory. None when a
  // streamed resource fails or ends early: the answer cannot be completed, and the connection is
  // closed, so the client sees it cut short rather than taking it for whole.
  std::optional<std::span<const uint8_t>> next_piece() {
    if (!streamed_) {
      const std::span<const uint8_t> piece =
          body_.subspan(skip_, std::min<uint64_t>(ServerLimits::kPieceSize, left_));
      skip_ += piece.size();
      return piece;
    }
    std::lock_guard guard(*streamed_->lock);
    while (true) {
      auto piece = streamed_->pieces->next();
      if (!piece || piece->empty()) return std::nullopt;
      if (skip_ >= piece->size()) {
        skip_ -= piece->size();
        continue;
      }
      const std::span<const uint8_t> rest = piece->subspan(skip_);
      skip_ = 0;
      return rest.first(std::min<uint64_t>(rest.size(), left_));
    }
  }

  void write_head() {
    serializer_.emplace(head_);
    stream_.expires_after(std::chrono::seconds(ServerLimits::kWriteTimeoutSeconds));
    http::async_write_header(stream_, *serializer_,
                             beast::bind_front_handler(&Session::on_written, shared_from_this()));
  }

  void on_written(beast::error_code ec, size_t) {
    if (ec) return close();
    if (head_only_ || left_ == 0) return finished();
    const auto piece = next_piece();
    if (!piece) return close();
    left_ -= piece->size();
    const net::const_buffer buffer(piece->data(), piece->size());
    stream_.expires_after(std::chrono::seconds(ServerLimits::kWriteTimeoutSeconds));
    net::async_write(stream_, buffer,
                     beast::bind_front_handler(&Session::on_written, shared_from_this()));
  }

  void finished() {
    response_ = {};
    body_ = {};
    streamed_ = nullptr;
    if (keep_alive_) return read();
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    close();
  }

  void close() {
    beast::error_code ignored;
    stream_.socket().close(ignored);
  }

  beast::tcp_stream stream_;
  HttpServer::State& state_;
  beast::flat_buffer buffer_{ServerLimits::kHeaderLimit};
  std::optional<http::request_parser<http::empty_body>> parser_;
  Response response_;
  std::span<const uint8_t> body_;       // the body, when it is in memory
  const Streamed* streamed_ = nullptr;  // the body, when it is read as it leaves
  uint64_t skip_ = 0;                   // bytes of the body before the part to send
  uint64_t left_ = 0;                   // bytes of the part still to send
  http::response<http::empty_body> head_;
  std::optional<http::response_serializer<http::empty_body>> serializer_;
  bool keep_alive_ = false;
  bool head_only_ = false;
};

void accept(HttpServer::State& state) {
  state.acceptor.async_accept(
      net::make_strand(state.ioc), [&state](beast::error_code ec, tcp::socket socket) {
        if (ec == net::error::operation_aborted) return;
        if (ec) {
          // Out of descriptors, say: wait a little rather than spin on the failing accept.
          auto timer = std::make_shared<net::steady_timer>(state.ioc, std::chrono::milliseconds(100));
          timer->async_wait([&state, timer](beast::error_code) { accept(state); });
          return;
        }
        if (state.sessions < ServerLimits::kMaxSessions) {
          // The head and the body leave in separate writes: without this, the body's first
          // piece would wait for the client's delayed acknowledgement of the head.
          socket.set_option(tcp::no_delay(true), ec);
          std::make_shared<Session>(std::move(socket), state)->start();
        }
        accept(state);
      });
}

}  // namespace

AppResult<std::unique_ptr<HttpServer>> HttpServer::listen(const Router& router,
                                                          const std::string& address,
                                                          uint16_t port) {
  boost::system::error_code ec;
  const net::ip::address ip = net::ip::make_address(address, ec);
  if (ec)
    return std::unexpected(AppError(fmt::format(
        "--bind needs a numeric IPv4 or IPv6 address, not \"{}\"", address)));
  auto fail = [&](std::string_view what) {
    return std::unexpected(
        AppError(fmt::format("Cannot {} {}:{}: {}", what, address, port, ec.message())));
  };
  auto state = std::make_unique<State>(router);
  const tcp::endpoint endpoint(ip, port);
  if (state->acceptor.open(endpoint.protocol(), ec); ec) return fail("listen on");
  state->acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (state->acceptor.bind(endpoint, ec); ec) return fail("bind to");
  if (state->acceptor.listen(net::socket_base::max_listen_connections, ec); ec)
    return fail("listen on");
  return std::unique_ptr<HttpServer>(new HttpServer(std::move(state)));
}

HttpServer::HttpServer(std::unique_ptr<State> state) : state_(std::move(state)) {}
HttpServer::~HttpServer() = default;

std::string HttpServer::url() const {
  boost::system::error_code ec;
  const tcp::endpoint local = state_->acceptor.local_endpoint(ec);
  const net::ip::address& ip = local.address();
  if (ip.is_v6()) return fmt::format("http://[{}]:{}/", ip.to_string(), local.port());
  return fmt::format("http://{}:{}/", ip.to_string(), local.port());
}

Status HttpServer::run(unsigned threads) {
  net::signal_set signals(state_->ioc, SIGINT, SIGTERM);
  signals.async_wait([this](beast::error_code, int) {
    beast::error_code ignored;
    state_->acceptor.close(ignored);
    state_->ioc.stop();
  });
  accept(*state_);
  // A handler that throws (memory running out, say) ends only its own connection.
  auto work = [this] {
    while (true) {
      try {
        state_->ioc.run();
        return;
      } catch (const std::exception&) {
      }
    }
  };
  std::vector<std::thread> pool;
  for (unsigned i = 1; i < threads; ++i) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
  return {};
}

}  // namespace tessary::app::serve
