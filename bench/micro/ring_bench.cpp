// Cost of the ring allocator's arithmetic and of the path hash, both paid once per request or
// per listed name.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/ring_plan.h"
#include "support/hash.h"

namespace {

// One placement decision per request: what the reader pays under the request lock.
void BM_PlanPlacement(benchmark::State& state) {
  tvc::RingState r;
  r.size = 64 * tvc::kMiB;
  int64_t off = 0;
  for (auto _ : state) {
    r.usedOff = off;
    tvc::Placement p = tvc::PlanPlacement(r, 4096, 4096, 512, state.range(0), 4 * tvc::kMiB);
    benchmark::DoNotOptimize(p);
    off = (off + p.total) % (r.size / 2);
  }
}
BENCHMARK(BM_PlanPlacement)->Arg(4096)->Arg(600 * tvc::kKiB)->Arg(16 * tvc::kMiB);

// The hash of one listed name, as the destination table and the path lists compute it.
void BM_MakeHash(benchmark::State& state) {
  std::string name(static_cast<size_t>(state.range(0)), 'a');
  for (auto _ : state) benchmark::DoNotOptimize(tvc::MakeHash(name.data(), name.size()));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MakeHash)->Arg(16)->Arg(256);

}  // namespace
