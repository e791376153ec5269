// Google Benchmark suite: every operation of ZYMBenchWork.h on the list and its peers. Cases are
// named Operation/container/n; the growth set (Operation.growth/list|vector/n, up to n = 10^6 for
// every member, quadratic ones included) is meant to be run by bench/growth, which leaves out
// the sizes that would take too long. A case whose result is wrong, or that leaves a reference
// count changed, is reported as an error and makes the program fail.
#include "ZYMBenchWork.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace zym_bench {
namespace {

int& FailedCases() {
  static int failed = 0;
  return failed;
}

void Fail(benchmark::State& ioState, const std::string& iWhy) {
  ++FailedCases();
  ioState.SkipWithError(iWhy.c_str());
}

long MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// Consuming operations work on prepared copies; a batch of them is refilled at once so that
// pausing the clock costs little per run even for n = 1.
constexpr long kBatchSlots = 4096;

// Bytes written off the clock before every run of a cold case: twice the largest cache, so
// that neither the objects nor the containers' storage are left in any.
std::size_t ColdFlushBytes() {
  std::size_t largest = 0;
  for (const auto& cache : benchmark::CPUInfo::Get().caches)
    largest = std::max(largest, static_cast<std::size_t>(cache.size));
  return std::max<std::size_t>(2 * largest, std::size_t(64) << 20);
}

void FlushCaches() {
  static std::vector<unsigned char> buffer(ColdFlushBytes());
  for (std::size_t i = 0; i < buffer.size(); i += 64)
    ++buffer[i];
  benchmark::ClobberMemory();
}

// Runs of a cold case per repetition: each pays a flush off the clock, and the clock alone
// would ask for thousands of short runs. A single cold run of 10^5 elements varies by up to
// three times from one run to the next (the peers' more than the list's), so a repetition
// averages eight of them.
benchmark::IterationCount ColdIterations(int iN) {
  return std::clamp<benchmark::IterationCount>(800000 / std::max(iN, 1), 1, 20);
}

std::size_t BatchFor(int iN) {
  long batch = kBatchSlots / (iN > 0 ? iN : 1);
  return static_cast<std::size_t>(batch > 1 ? batch : 1);
}

// One run, out of line in every case: what is timed is a call of a function that does the
// operation once, whatever the compiler would otherwise inline into the benchmark's loop.
template <class Op, class C>
__attribute__((noinline)) long RunOnce(C& ioScratch, const Inputs<C>& iIn, const Features& iF) {
  return Op::Run(ioScratch, iIn, iF);
}

template <class Op, class C>
void Measure(benchmark::State& ioState, int iN) {
  const Inputs<C>& inputs = InputsOf<C>(iN, Op::kLayout, Op::kStride);
  const Features& features = FeaturesOf(iN, Op::kLayout, Op::kStride);
  const long referencesBefore = ReferenceTotal(features);
  long witness = 0;
  long faults = 0;
  Op::Enter();
  {
    std::vector<C> scratch(Op::kFresh && !Op::kCold ? BatchFor(iN) : 1);
    // Google Benchmark calls this anew for every trial and repetition: without the fill, the
    // first run of each (every run of a case that makes one) would assign into an empty target.
    if constexpr (!Op::kFresh)
      Op::Fill(scratch[0], inputs);
    std::size_t next = scratch.size();
    const long faultsBefore = MinorFaults();
    for (auto _ : ioState) {
      if constexpr (Op::kCold) {
        ioState.PauseTiming();
        if constexpr (Op::kFresh)
          Op::Prepare(scratch[0], inputs);
        FlushCaches();
        ioState.ResumeTiming();
        witness = RunOnce<Op>(scratch[0], inputs, features);
      } else if constexpr (Op::kFresh) {
        if (next == scratch.size()) {
          ioState.PauseTiming();
          for (C& copy : scratch)
            Op::Prepare(copy, inputs);
          next = 0;
          ioState.ResumeTiming();
        }
        witness = RunOnce<Op>(scratch[next++], inputs, features);
      } else {
        witness = RunOnce<Op>(scratch[0], inputs, features);
      }
      benchmark::DoNotOptimize(witness);
    }
    faults = MinorFaults() - faultsBefore;
  }
  Op::Leave();

  ioState.SetItemsProcessed(static_cast<int64_t>(ioState.iterations()) * iN);
  ioState.counters["faults"] =
      benchmark::Counter(static_cast<double>(faults), benchmark::Counter::kAvgIterations);
  if (witness != Op::Expected(features))
    Fail(ioState, "wrong result: " + std::to_string(witness) + " instead of " +
                      std::to_string(Op::Expected(features)));
  else if (ReferenceTotal(features) != referencesBefore)
    Fail(ioState, "reference counts changed");
}

struct Registrar {
  template <class Op, class C>
  void Visit(int iN) {
    std::string name =
        OperationName<Op>() + "/" + ContainerName<C>::kValue + "/" + std::to_string(iN);
    // The fastest repetition as well: on a shared machine noise only ever adds time.
    benchmark::internal::Benchmark* registered =
        benchmark::RegisterBenchmark(name.c_str(), [iN](benchmark::State& state) {
          Measure<Op, C>(state, iN);
        })->ComputeStatistics("min", [](const std::vector<double>& iTimes) {
          return *std::min_element(iTimes.begin(), iTimes.end());
        });
    if (Op::kCold)
      registered->Iterations(ColdIterations(iN));
  }
};

} // namespace
} // namespace zym_bench

int main(int argc, char** argv) {
  zym_bench::Registrar registrar;
  zym_bench::VisitAll(registrar);
  zym_bench::VisitGrowth(registrar);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  zym_bench::ReleaseAllInputs();
  int status = 0;
  if (long alive = ZYMOmRuntimeObserve::LiveObjects(); alive != 0) {
    std::fprintf(stderr, "%ld objects still alive after the suite\n", alive);
    status = 1;
  }
  if (zym_bench::FailedCases() != 0) {
    std::fprintf(stderr, "%d case(s) failed\n", zym_bench::FailedCases());
    status = 1;
  }
  return status;
}
