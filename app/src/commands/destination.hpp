#pragma once
// Where export, extract and spell-export put what they make: the file -o names (or the command's
// default name), or standard output for `-o -`. With standard output, the command's own lines go
// to standard error instead, so what it makes can be piped on untouched.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

#include "app_error.hpp"
#include "arguments.hpp"
#include "output.hpp"

namespace tessary::app {

class Provider;

class Destination {
 public:
  // `out` is standard output, where the lines go unless it takes the product.
  Destination(const std::optional<Path>& output, Output& out);
  Destination(const Destination&) = delete;
  Destination& operator=(const Destination&) = delete;

  bool is_stdout() const { return to_stdout_; }
  // Where the command's own lines go.
  Output& lines() { return to_stdout_ ? err_ : out_; }
  // Before anything is written to `target`: a file must not be the input being read, and binary
  // data is not written to a terminal (as zstd refuses to).
  Status check(const Provider& provider, const Path& target, bool binary) const;
  // The parts, one after another, into `target` (replacing it only once all are written) or onto
  // standard output.
  Status write(const Path& target, std::initializer_list<std::span<const uint8_t>> parts);

 private:
  Output& out_;
  Output err_{2};
  bool to_stdout_;
};

// Creates the missing directories above `output`.
Status create_parent_directories(const Path& output);

// Hands bytes on to where a document goes, piece by piece.
using PieceSink = std::function<void(std::string_view)>;

// Creates the missing directories above `target`, then writes into it what `produce` hands to its
// sink, as it comes: `target` is replaced only once everything is written and `produce` succeeded,
// and stays as it was otherwise.
Status stream_to_file(const Path& target, const std::function<Status(const PieceSink&)>& produce);

}  // namespace tessary::app
