#pragma once
// What `serve` answers for each path, apart from the network: the page's own assets at /,
// /app.js and /app.css, and the JSON API and the resources' bytes under /api/. Documents are the
// ones the commands print with --json, made by the same code.
//
// Ids in paths are 8 hexadecimal digits, or any id the command line takes; every resource path
// takes ?namespace=LABEL for an archive of several namespaces. Failures are JSON
// {"error": "..."}: 400 for a malformed id or query, 404 for a path, file or resource that is not
// there, 422 for a resource that is there but cannot be read or decoded as asked.

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "serve/catalog.hpp"
#include "tessary/dat/containers/pieces.hpp"

namespace tessary::app::serve {

using Bytes = std::shared_ptr<const std::vector<uint8_t>>;

// A resource's bytes read as they leave, each piece under the lock of the file they come from.
struct Streamed {
  std::shared_ptr<ResourcePieces> pieces;
  std::mutex* lock = nullptr;
};

struct Response {
  unsigned status = 200;
  std::string_view content_type = "application/json";
  std::string disposition = {};  // the Content-Disposition header, when there is one
  bool byte_ranges = false;  // whether a Range request may take part of the body
  std::variant<std::string, Bytes, Streamed> body = {};

  // The body's length, whichever form it has.
  uint64_t size() const;
  // The body when it is in memory; empty for a streamed one.
  std::span<const uint8_t> bytes() const;
};

// Resources larger than this leave as they are read (see Streamed) rather than being read whole
// first, so an answer holds no more than a piece of them however large they are.
inline constexpr uint64_t kStreamAbove = 1 << 20;

// {"error": message} as an answer of `status`. A message that is not UTF-8 (a name from a hostile
// file) is replaced by one that names the status.
Response error_answer(unsigned status, std::string message);

// Pictures made once and kept while they fit in kBudget bytes, the least recently used leaving
// first; one larger than the budget is made for each request and never kept.
class PictureCache {
 public:
  static constexpr size_t kBudget = 64 << 20;

  struct Entry {
    uint32_t width = 0;
    uint32_t height = 0;
    std::string format;
    std::optional<uint32_t> own_palette;  // the palette a palette texture names
    Bytes png;
  };

  std::shared_ptr<const Entry> find(const std::string& key);
  void keep(const std::string& key, std::shared_ptr<const Entry> entry);

 private:
  std::mutex lock_;
  std::list<std::pair<std::string, std::shared_ptr<const Entry>>> entries_;  // recent first
  std::unordered_map<std::string, decltype(entries_)::iterator> by_key_;
  size_t bytes_ = 0;
};

class Router {
 public:
  explicit Router(std::vector<std::unique_ptr<ServedFile>> files) : files_(std::move(files)) {}

  // The answer to GET `target` (a path with an optional query, as the request line has it).
  // Safe to call from several threads at once.
  Response answer(std::string_view target) const;

  size_t file_count() const { return files_.size(); }

 private:
  std::vector<std::unique_ptr<ServedFile>> files_;
  mutable PictureCache pictures_;

  friend struct Handlers;
};

}  // namespace tessary::app::serve
