/*
 * Sends a command's product where it goes. A Destination either copies byte parts onto standard
 * output or replaces a file whole. stream_to_file writes a document through a pending file beside
 * the target, which is committed only once every piece, the close and the producer have succeeded.
 * check is meant to run before write, so a file that is the input, or binary data bound for a
 * terminal, is refused before anything is written.
 */
#include "commands/destination.hpp"

#include <unistd.h>

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

#include "provider.hpp"
#include "tessary/common/pending_file.hpp"
#include "tessary/common/text.hpp"

namespace tessary::app {

Destination::Destination(const std::optional<Path>& output, Output& out)
    : out_(out), to_stdout_(output && *output == "-") {}

Status Destination::check(const Provider& provider, const Path& target, bool binary) const {
  if (!to_stdout_) return refuse_input_as_output(provider, target);
  // Only a terminal is refused; standard output that is piped or redirected passes.
  if (binary && ::isatty(STDOUT_FILENO))
    return std::unexpected(AppError(
        "Refusing to write binary data to a terminal: redirect standard output or use -o FILE"));
  return {};
}

Status Destination::write(const Path& target,
                          std::initializer_list<std::span<const uint8_t>> parts) {
  if (to_stdout_) {
    for (std::span<const uint8_t> part : parts)
      out_.write(std::string_view(reinterpret_cast<const char*>(part.data()), part.size()));
    return {};
  }
  // Outputs appear whole or not at all: a failed write leaves an existing file as it was.
  if (auto w = replace_file(target, parts); !w) return std::unexpected(AppError(w.error()));
  return {};
}

Status create_parent_directories(const Path& output) {
  const Path parent = output.parent_path();
  // A bare file name has an empty parent, so there is nothing to create.
  if (parent.empty()) return {};
  std::error_code ec;
  std::filesystem::create_directories(parent, ec);
  if (ec)
    return std::unexpected(AppError(IoError::from_errno(ec.value()))
                               .context(fmt::format("could not create {}", display(parent))));
  return {};
}

Status stream_to_file(const Path& target, const std::function<Status(const PieceSink&)>& produce) {
  TRY(create_parent_directories(target));
  auto failed = [&target](const IoError& e) {
    return std::unexpected(AppError(e).context(fmt::format("could not write {}", display(target))));
  };
  auto pending = PendingFile::create_beside(target);
  if (!pending) return failed(pending.error());
  File file = pending->take_file();
  // The first failed write is kept; nothing more is written after it.
  IoResult<void> written;
  TRY(produce([&](std::string_view piece) {
    if (written)
      written =
          file.write_all(std::span(reinterpret_cast<const uint8_t*>(piece.data()), piece.size()));
  }));
  // The close and the commit run only while every earlier step succeeded. If produce fails, TRY
  // returns before the commit, and the target stays as it was.
  if (written) written = file.close();
  if (written) written = pending->commit();
  if (!written) return failed(written.error());
  return {};
}

}  // namespace tessary::app
