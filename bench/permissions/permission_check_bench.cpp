// One permission check, as the shell makes it for every page call.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>
#include <string_view>

#include "context/application_context.h"
#include "shell/acl.h"
#include "shell/url.h"

namespace {

const shell::ApplicationContext& context() {
  static const shell::ApplicationContext built = [] {
    auto result = quillory::build_application_context(quillory::embedded_assets());
    if (!result) {
      std::cerr << result.error().message << '\n';
      std::exit(1);
    }
    return std::move(*result);
  }();
  return built;
}

void check_remote(benchmark::State& state, std::string_view command, std::string_view page) {
  const auto& permissions = context().permissions;
  const auto url = shell::Url::parse(page);
  if (!url) {
    state.SkipWithError("page URL does not parse");
    return;
  }
  const shell::CallOrigin origin{.local = false, .url = &*url};
  for (auto _ : state) {
    benchmark::DoNotOptimize(shell::is_command_allowed(permissions, command, "widget", origin));
  }
}

// As the shell checks a call today: the page's URL text is parsed for every call.
void parse_and_check(benchmark::State& state, std::string_view command, std::string_view page) {
  const auto& permissions = context().permissions;
  for (auto _ : state) {
    const auto url = shell::Url::parse(page);
    benchmark::DoNotOptimize(url && shell::is_command_allowed(permissions, command, "widget",
                                                              {.local = false, .url = &*url}));
  }
}

void check_local(benchmark::State& state, std::string_view command) {
  const auto& permissions = context().permissions;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        shell::is_command_allowed(permissions, command, "widget", {.local = true}));
  }
}

// The widget's usual call: passes at the fourth grant (the web application's origin).
BENCHMARK_CAPTURE(check_remote, web_app_origin, "widget_fit",
                  "https://app.quillory.com/widget?x=1#today");
// Passes at the last grant.
BENCHMARK_CAPTURE(check_remote, product_subdomain, "plugin:window|start_dragging",
                  "https://beta.quillory.com/widget");
BENCHMARK_CAPTURE(check_remote, loopback, "widget_fit", "http://127.0.0.1:8080/widget");
// Refused after every grant has been tried.
BENCHMARK_CAPTURE(check_remote, foreign_origin, "widget_fit", "https://elsewhere.example.org/");
// Refused at the lookup.
BENCHMARK_CAPTURE(check_remote, unknown_command, "plugin:window|set_size",
                  "https://app.quillory.com/widget");
BENCHMARK_CAPTURE(check_local, local_content, "widget_fit");
BENCHMARK_CAPTURE(parse_and_check, web_app_origin, "widget_fit",
                  "https://app.quillory.com/widget?x=1#today");

}  // namespace

BENCHMARK_MAIN();
