// The updater's side of the HTTP module: loads it on first use and forwards to it.
#include <string>

#include "http.h"
#include "shell/os.h"

namespace shell::updater {
namespace {

struct LoadedModule {
  const HttpModule* module = nullptr;
  std::string error;
};

const LoadedModule& http_module() {
  static const LoadedModule loaded = [] {
    auto opened = os::open_bundled_module(SHELL_HTTP_MODULE);
    if (!opened) return LoadedModule{nullptr, opened.error().message};
    using Entry = const HttpModule* (*)();
    auto entry = reinterpret_cast<Entry>(os::module_entry(*opened, "shell_http_module"));
    if (!entry) return LoadedModule{nullptr, SHELL_HTTP_MODULE " has no entry point"};
    return LoadedModule{entry(), {}};
  }();
  return loaded;
}

}  // namespace

bool load_http() { return http_module().module != nullptr; }

bool initialize_http() {
  const auto& loaded = http_module();
  return loaded.module && loaded.module->initialize();
}

Result<long> http_get(const HttpRequest& request, const BodySink& sink) {
  const auto& loaded = http_module();
  if (!loaded.module) return fail("the updater cannot make requests: " + loaded.error);
  return loaded.module->stream(request, sink);
}

Result<HttpResponse> http_get(const HttpRequest& request) {
  const auto& loaded = http_module();
  if (!loaded.module) return fail("the updater cannot make requests: " + loaded.error);
  return loaded.module->collect(request);
}

}  // namespace shell::updater
