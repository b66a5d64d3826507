// `serve` opens its files before it listens, so a file that cannot be opened is reported as
// every command reports it and nothing is served. The files are read by one request at a time
// each (see serve/catalog.hpp); requests are answered on a few threads, so a slow conversion of
// one file does not hold up the pages of another.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <thread>

#include "commands/serve.hpp"
#include "serve/catalog.hpp"
#include "serve/http_server.hpp"
#include "serve/routes.hpp"

namespace tessary::app {

void ServeCommand::declare(CLI::App& sub) {
  sub.add_option("PATH", paths, "Files to serve: DAT files and TSY archives")
      ->required()
      ->type_name("PATH");
  sub.add_option("--port", port, "Port to listen on; 0 picks a free one")
      ->type_name("N")
      ->default_str("8080");
  sub.add_option("--bind", bind, "Numeric address to listen on")
      ->type_name("ADDR")
      ->default_str("127.0.0.1");
}

Status ServeCommand::run(const ServeCommand& cmd, Output& out) {
  std::vector<std::unique_ptr<serve::ServedFile>> files;
  for (const Path& path : cmd.paths) files.push_back(TRY(serve::ServedFile::open(path)));
  const serve::Router router(std::move(files));
  const auto server = TRY(serve::HttpServer::listen(router, cmd.bind, cmd.port));
  out.line("Serving {} files at {}", router.file_count(), server->url());
  out.flush();
  return server->run(std::clamp(std::thread::hardware_concurrency(), 2u, 4u));
}

}  // namespace tessary::app
