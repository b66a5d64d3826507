#pragma once
// Helpers shared by the fuzz targets. The readers parse the input bytes directly (a memory byte
// source), so no target touches the disk.

#include <string>

#include "tessary/dat/error.hpp"

namespace tessary::fuzz {

// Builds every message of an error, so faults in formatting them show up too.
inline void describe(const DatError& error) {
  for (const std::string& line : error.chain())
    (void)line.size();
}
inline void describe(const DecodeError& error) {
  (void)error.to_string();
}

}  // namespace tessary::fuzz
