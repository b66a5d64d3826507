#pragma once
// The page `serve` shows: its HTML, script and style, built into the executable from app/web/ so
// that nothing is fetched from elsewhere, at build time or at run time.

#include <string_view>

namespace tessary::app::serve {

struct Asset {
  std::string_view path;  // "/", "/app.js", "/app.css"
  std::string_view content_type;
  std::string_view text;
};

// The asset served at `path`, or null.
const Asset* find_asset(std::string_view path);

}  // namespace tessary::app::serve
