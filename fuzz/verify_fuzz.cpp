// The integrity checks: the input as a DAT file and as a TSY archive, every problem formatted.
// Both checks go on past what the readers refuse, so they reach more of a damaged input.
#include "fuzz_input.hpp"
#include "tessary/dat/containers/verify.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessary;
  uint64_t problems = 0;
  const IntegrityCheck check{[&problems](const IntegrityProblem& p) {
    problems += p.what.size() + p.where.size() + p.ns.size() > 0;
  }};
  using Verify = DatResult<IntegrityTotals> (*)(std::unique_ptr<ByteSource>, const IntegrityCheck&);
  for (Verify verify : {Verify(&verify_dat), Verify(&verify_tsy)}) {
    problems = 0;
    auto totals = verify(ByteSource::from_memory({data, size}), check);
    if (!totals)
      fuzz::describe(totals.error());
    else if (totals->problems != problems)
      __builtin_trap();  // every problem counted is one reported
  }
  return 0;
}
