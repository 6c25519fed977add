// Cost of the filter check, paid once per listed entry of a filtered job: how it grows with
// the number of patterns (they share automata) and with the depth of the path.
#include <benchmark/benchmark.h>

#include <string>

#include "filter/path_filter.h"

namespace {

tvc::PathArray Patterns(int n, const char* suffix) {
  tvc::PathArray a;
  for (int i = 0; i < n; ++i) a.RegisterPath("name_" + std::to_string(i) + suffix);
  return a;
}

// One check of a file name against `range(0)` any-depth exclude patterns, at depth 4.
void BM_FilterCheckExcludes(benchmark::State& state) {
  tvc::PathFilter f;
  std::string bad;
  tvc::PatternOptions opt;
  if (!f.Init(tvc::PathArray(), Patterns(static_cast<int>(state.range(0)), "*.tmp"), {}, opt,
              &bad) ||
      !f.RegisterRegFilter("/src", 0, 0, &bad)) {
    state.SkipWithError("setup failed");
    return;
  }
  tvc::FilterPathStack stack;
  stack.Begin(f.Record(0));
  for (const char* d : {"projects", "tvc", "build", "objects"}) stack.Push(d);
  const std::string name = "some_object_file_name.o";
  for (auto _ : state) {
    benchmark::DoNotOptimize(f.FilterCheck(stack, name, false, 0, 0, tvc::FILTER_ACCEPTED));
  }
}
BENCHMARK(BM_FilterCheckExcludes)->Arg(1)->Arg(16)->Arg(256);

// One check of a directory against anchored directory includes that it only begins (the
// partial match that keeps a directory open), by depth.
void BM_FilterCheckPartial(benchmark::State& state) {
  tvc::PathFilter f;
  std::string bad;
  tvc::PathArray inc;
  inc.RegisterPath("/a/b/c/d/e/f/g/h/");
  if (!f.Init(inc, tvc::PathArray(), {}, tvc::PatternOptions{}, &bad) ||
      !f.RegisterRegFilter("/src", 0, 0, &bad)) {
    state.SkipWithError("setup failed");
    return;
  }
  tvc::FilterPathStack stack;
  stack.Begin(f.Record(0));
  const char* names[] = {"a", "b", "c", "d", "e", "f", "g"};
  for (int i = 0; i < state.range(0); ++i) stack.Push(names[i]);
  const std::string name = names[state.range(0)];
  for (auto _ : state) {
    benchmark::DoNotOptimize(f.FilterCheck(stack, name, true, 0, 0, tvc::FILTER_ENTER));
  }
}
BENCHMARK(BM_FilterCheckPartial)->Arg(0)->Arg(3)->Arg(6);

}  // namespace
