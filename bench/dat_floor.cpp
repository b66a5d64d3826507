// dat-floor FILE: prints the number of directory entries of a DAT file, reading nothing but its
// directory blocks, once each. The baseline of the end-to-end benchmarks (scripts/bench.sh).
#include <cstdio>
#include <string>

#include "dat_floor.hpp"
#include "tessary/testsupport/program_args.hpp"

int main(int argc, char** argv) {
  CLI::App app{"Prints the number of directory entries of a DAT file, reading only its directory.",
               "dat-floor"};
  std::string file;
  app.add_option("FILE", file, "The DAT file")->required();
  if (auto status = tessary::testsupport::parse_program_args(app, argc, argv)) return *status;
  const auto entries = tessary::bench::floor_count_entries(file.c_str());
  if (!entries) {
    std::fprintf(stderr, "dat-floor: cannot read the directory of %s\n", file.c_str());
    return 1;
  }
  std::printf("%llu\n", static_cast<unsigned long long>(*entries));
  return 0;
}
