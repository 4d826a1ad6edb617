#pragma once
// GET requests for the updater: redirects followed, peers verified, proxies from the
// environment, no timeout, the whole body in memory.
#include <cstdint>
#include <string>
#include <vector>

#include "shell/error.h"
#include "shell/updater.h"

namespace shell::updater {

struct HttpRequest {
  std::string url;
  std::string accept;
  // Protocols allowed for the request and for every redirect, in libcurl's list form.
  std::string protocols = "https";
  ChunkCallback on_chunk;  // may be empty
};

struct HttpResponse {
  long status = 0;
  std::vector<std::uint8_t> body;
};

// libcurl and TLS live in a module of their own (libshell_http.so, beside the executable),
// loaded by the first call of any function below, so that a start that checks for no update
// yet never loads them.

// Loads the module, on any thread: true when it is there.
bool load_http();

// Sets up libcurl and TLS once; http_get calls it, and it is best called on the main thread,
// which an exit cannot race (libcurl's global set-up is not thread-safe).
bool initialize_http();

Result<HttpResponse> http_get(const HttpRequest& request);

// What the module hands over: its own initialize_http and http_get.
struct HttpModule {
  bool (*initialize)();
  Result<HttpResponse> (*get)(const HttpRequest& request);
};

// "quillory-updater/<version>"
std::string user_agent();

}  // namespace shell::updater
