#pragma once
// The JSON documents of the tool read back with nlohmann: every run with --json (and weenie-export
// onto standard output) must print valid JSON whose members are the documented ones, in the
// documented order, with ids as unsigned integers. The harness checks each golden case's run.

#include <string>
#include <vector>

namespace tessary::cli_test {

struct RunResult;

// Nothing to check for runs without JSON on standard output.
void expect_json_shape(const std::vector<std::string>& args, const RunResult& r);

}  // namespace tessary::cli_test
