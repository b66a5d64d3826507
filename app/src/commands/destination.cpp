#include "commands/destination.hpp"

#include <unistd.h>

#include "provider.hpp"
#include "tessary/common/pending_file.hpp"

namespace tessary::app {

Destination::Destination(const std::optional<Path>& output, Output& out)
    : out_(out), to_stdout_(output && *output == "-") {}

Status Destination::check(const Provider& provider, const Path& target, bool binary) const {
  if (!to_stdout_) return refuse_input_as_output(provider, target);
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

}  // namespace tessary::app
