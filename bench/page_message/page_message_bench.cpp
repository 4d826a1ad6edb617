// One page message of many small members through the program on the headless desktop: read
// and answered (with the key), refused after its head (a wrong key), refused unread (over the
// size limit). The time is the main thread's, from the post to the reply.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "program_harness.h"
#include "shell/detail/run.h"

namespace {

quillory::testing::ProgramHarness& harness() {
  static auto* started = [] {
    auto* made = new quillory::testing::ProgramHarness;
    if (!made->start()) std::exit(1);
    return made;
  }();
  return *started;
}

// `{"0":0,"1":0,...}` of `members` members.
std::string many_members(std::int64_t members) {
  std::string text = "{";
  for (std::int64_t i = 0; i < members; ++i) {
    text += (i ? ",\"" : "\"") + std::to_string(i) + "\":0";
  }
  return text + "}";
}

void post(benchmark::State& state, const std::string& key) {
  auto& program = harness();
  const auto payload = shell::Json::parse(many_members(state.range(0)));
  const auto message = shell::headless::page_call_message(key, "plugin:app|version", payload);
  for (auto _ : state) {
    auto reply = program.desktop().post_message("widget", message);
    program.pump_until([&] { return reply->has_value(); });
    if (!reply->has_value()) state.SkipWithError("no reply");
  }
  state.SetComplexityN(state.range(0));
  state.counters["bytes"] = static_cast<double>(message.size());
}

void with_key(benchmark::State& state) { post(state, shell::detail::invoke_key(harness().app())); }
void wrong_key(benchmark::State& state) { post(state, std::string(32, '0')); }

}  // namespace

BENCHMARK(with_key)
    ->RangeMultiplier(4)
    ->Range(1 << 10, 80 << 10)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(wrong_key)
    ->RangeMultiplier(4)
    ->Range(1 << 10, 80 << 10)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(wrong_key)->Name("over_the_limit")->Arg(800 << 10)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
