# Writes OUTPUT, a C++ source defining find_asset() over the page's files in WEB_DIR, each as a raw
# string literal. Run by the build whenever one of the files changes.
set(assets "index.html|/|text/html" "app.js|/app.js|text/javascript" "app.css|/app.css|text/css")
set(delimiter "tessary_asset")
set(table "")
foreach(asset IN LISTS assets)
  string(REPLACE "|" ";" fields "${asset}")
  list(GET fields 0 file)
  list(GET fields 1 path)
  list(GET fields 2 type)
  file(READ "${WEB_DIR}/${file}" text)
  string(FIND "${text}" ")${delimiter}\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${file} holds the text that ends its literal: )${delimiter}\"")
  endif()
  string(APPEND table "    {\"${path}\", \"${type}; charset=utf-8\", R\"${delimiter}(${text})${delimiter}\"},\n")
endforeach()
file(WRITE "${OUTPUT}.new" "// Made by app/embed_assets.cmake from app/web/; not to be edited.
#include \"serve/assets.hpp\"

namespace tessary::app::serve {

const Asset* find_asset(std::string_view path) {
  static constexpr Asset kAssets[] = {
${table}  };
  for (const Asset& asset : kAssets)
    if (asset.path == path) return &asset;
  return nullptr;
}

}  // namespace tessary::app::serve
")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
