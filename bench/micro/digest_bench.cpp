// Digest throughput per algorithm, the cost verification adds to every byte copied: the
// source digest is taken from the buffers as they are read and the destination is hashed again
// after its re-read, so the slowest of the two sides bounds the verified copy rate.
#include <benchmark/benchmark.h>
#include <xxhash.h>

#include <string>
#include <vector>

#include "digest/digest.h"

namespace {

using tvc::DigestType;

std::vector<uint8_t> Buffer(size_t n) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 131 + 7);
  return b;
}

// One long message fed in pieces of range(1) bytes: the steady rate of a large file.
void BM_DigestStream(benchmark::State& state) {
  auto type = static_cast<DigestType>(state.range(0));
  auto buf = Buffer(static_cast<size_t>(state.range(1)));
  tvc::TDigest d(type);
  for (auto _ : state) {
    if (!d.Update(buf.data(), buf.size())) state.SkipWithError("Update failed");
  }
  uint8_t v[tvc::kMaxDigestSize];
  benchmark::DoNotOptimize(d.GetVal(v));
  state.SetBytesProcessed(state.iterations() * state.range(1));
  state.SetLabel(std::string(tvc::DigestName(type)));
}

// A whole small file per iteration (Reset, Update, GetVal): what a tree of small files pays.
void BM_DigestSmallFile(benchmark::State& state) {
  auto type = static_cast<DigestType>(state.range(0));
  auto buf = Buffer(static_cast<size_t>(state.range(1)));
  tvc::TDigest d(type);
  uint8_t v[tvc::kMaxDigestSize];
  for (auto _ : state) {
    if (!d.Reset() || !d.Update(buf.data(), buf.size()) || !d.GetVal(v))
      state.SkipWithError("digest failed");
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(state.iterations() * state.range(1));
  state.SetLabel(std::string(tvc::DigestName(type)));
}

void AllTypes(benchmark::internal::Benchmark* b, int64_t size) {
  for (int t = 1; t <= 8; ++t) b->Args({t, size});
}

BENCHMARK(BM_DigestStream)->Apply([](auto* b) { AllTypes(b, 1 << 20); });
BENCHMARK(BM_DigestSmallFile)->Apply([](auto* b) { AllTypes(b, 4096); });

// The library's XXH3 update as built by the distribution (x86-64 baseline, SSE2), for
// comparison with BM_DigestStream of xxh3, which goes through the run-time dispatcher.
void BM_Xxh3LibraryBaseline(benchmark::State& state) {
  auto buf = Buffer(1 << 20);
  XXH3_state_t* s = XXH3_createState();
  (void)XXH3_128bits_reset(s);
  for (auto _ : state) benchmark::DoNotOptimize(XXH3_128bits_update(s, buf.data(), buf.size()));
  benchmark::DoNotOptimize(XXH3_128bits_digest(s));
  XXH3_freeState(s);
  state.SetBytesProcessed(state.iterations() * (1 << 20));
}
BENCHMARK(BM_Xxh3LibraryBaseline);

}  // namespace
