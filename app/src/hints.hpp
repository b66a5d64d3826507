#pragma once
// Advice for the places users get stuck: a file named for the other kind, an archive that needs
// --namespace, an id that was read as decimal. Hints never change what a command prints or its
// status; they are printed on standard error after the run's output or error report.

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "arguments.hpp"

namespace tessary {
class ByteSource;
}

namespace tessary::app {

class Provider;

class Hints {
 public:
  template <typename... Args>
  void add(fmt::format_string<Args...> f, Args&&... args) {
    lines_.push_back(fmt::format(f, std::forward<Args>(args)...));
  }
  // "hint: …" lines, one per hint in the order they were added.
  std::string text() const;

 private:
  std::vector<std::string> lines_;
};

// Which kind a path was opened as.
enum class InputKind { Dat, Tsy };

// For the input file `path` opened as `kind`: a hint when it is too short to be one, or when its
// bytes are those of the other kind. `source` is the opened file when opening succeeded, else the
// file is read again.
void hint_misnamed_input(const Path& path, InputKind kind, const ByteSource* source, Hints& hints);

// For a command looking up a resource on an archive: the archive's labels, when it holds several
// and none was chosen, or when the chosen one is not among them. Whether it hinted.
bool hint_namespaces(const Provider& provider, const std::optional<std::string>& ns, Hints& hints);

// For a command looking up the resource an id argument names: the namespace hint, else, for an
// id that was read as decimal, that it was, when the hexadecimal reading looks meant (it names a
// resource, or the text is 8 digits with a leading zero) and the decimal one names none, or when
// both name a resource. `looked_up` maps an id to the resource the command fetches for it.
void hint_lookup(const Provider& provider, const std::optional<std::string>& ns,
                 const std::string& id_text, Hints& hints,
                 uint32_t (*looked_up)(uint32_t) = nullptr);

}  // namespace tessary::app
