// The entry point of the HTTP module. Everything else in it is hidden, so that its functions
// are its own even in a program that also holds the loader's functions of the same names.
#include "http.h"

extern "C" __attribute__((visibility("default"))) const shell::updater::HttpModule*
shell_http_module() {
  using namespace shell;
  using namespace shell::updater;
  static const HttpModule module{
      &initialize_http,
      static_cast<Result<long> (*)(const HttpRequest&, const BodySink&)>(&http_get),
      static_cast<Result<HttpResponse> (*)(const HttpRequest&)>(&http_get)};
  return &module;
}
