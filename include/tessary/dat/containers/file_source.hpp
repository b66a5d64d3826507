#pragma once
// The file at a path, opened for the container readers, with the error they give for a path that
// cannot be opened.

#include <filesystem>
#include <memory>

#include "tessary/common/byte_source.hpp"
#include "tessary/dat/error.hpp"

namespace tessary {

DatResult<std::unique_ptr<ByteSource>> open_file_source(const std::filesystem::path& path);

}  // namespace tessary
