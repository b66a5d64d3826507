#pragma once
// The HTTP side of `serve`: HTTP/1.1 on one listening socket, requests answered by a Router.
//
// Limits, so that no client can take the server from the others: a request's line and headers
// together at most kHeaderLimit bytes (which also bounds how many headers it has), no request
// body, kIdleTimeout to send a whole request and kWriteTimeout for each piece of an answer to
// leave, at most kMaxSessions connections at once (later ones are closed at once until one ends).
// Answers leave in pieces of kPieceSize bytes, so a large resource takes no more socket buffer
// than a small one. Only GET and HEAD are answered; a request whose Host header names neither
// the address listened on nor localhost is refused (403), so that a page of another site cannot
// reach the files through a name that resolves here (DNS rebinding).

#include <cstdint>
#include <memory>
#include <string>

#include "app_error.hpp"
#include "serve/routes.hpp"

namespace tessary::app::serve {

struct ServerLimits {
  static constexpr uint32_t kHeaderLimit = 16 << 10;
  static constexpr int kIdleTimeoutSeconds = 15;
  static constexpr int kWriteTimeoutSeconds = 30;
  static constexpr size_t kMaxSessions = 512;
  static constexpr size_t kPieceSize = 64 << 10;
};

class HttpServer {
 public:
  // Listens on `address` (numeric, IPv4 or IPv6) and `port` (0: any free port).
  static AppResult<std::unique_ptr<HttpServer>> listen(const Router& router,
                                                       const std::string& address, uint16_t port);
  ~HttpServer();

  // "http://127.0.0.1:8080/", with the port actually bound.
  std::string url() const;
  // Serves on `threads` threads until SIGINT or SIGTERM arrives.
  Status run(unsigned threads);

  struct State;

 private:
  explicit HttpServer(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace tessary::app::serve
