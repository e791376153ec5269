// Instruction counts under callgrind: every operation of ZYMBenchWork.h once on each container
// at n = 1000. Each measured run is bracketed by a zeroing of the counters and a dump named
// Operation/container/n, after one warm-up run; set-up work lies outside the brackets.
// Outside valgrind the client requests do nothing and the program only checks the results.
#include "ZYMBenchWork.h"

#include <valgrind/callgrind.h>

#include <cstdio>
#include <string>

namespace zym_bench {
namespace {

struct Counter {
  int Failed = 0;

  template <class Op, class C>
  void Visit(int iN) {
    const Features& features = FeaturesOf(iN, Op::kLayout);
    const Inputs<C>& inputs = InputsOf<C>(iN, Op::kLayout);
    const long referencesBefore = ReferenceTotal(features);
    const std::string name =
        OperationName<Op>() + "/" + ContainerName<C>::kValue + "/" + std::to_string(iN);
    long witness = 0;
    Op::Enter();
    {
      C scratch;
      Op::Prepare(scratch, inputs);
      witness = Op::Run(scratch, inputs, features); // warm-up: caches, first allocations
      Op::Prepare(scratch, inputs);
      CALLGRIND_ZERO_STATS;
      witness = Op::Run(scratch, inputs, features);
      CALLGRIND_DUMP_STATS_AT(name.c_str());
    }
    Op::Leave();
    if (witness != Op::Expected(features) || ReferenceTotal(features) != referencesBefore) {
      std::fprintf(stderr, "%s: wrong result or reference counts changed\n", name.c_str());
      ++Failed;
    }
  }
};

} // namespace
} // namespace zym_bench

int main() {
  zym_bench::Counter counter;
  zym_bench::VisitAll(counter, /*iAllSizes=*/false);
  zym_bench::ReleaseAllInputs();
  if (long alive = ZYMOmRuntimeObserve::LiveObjects(); alive != 0) {
    std::fprintf(stderr, "%ld objects still alive\n", alive);
    return 1;
  }
  return counter.Failed == 0 ? 0 : 1;
}
