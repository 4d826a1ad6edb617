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

// Sets up libcurl and TLS once; http_get calls it, and it is best called early on the main
// thread, before other threads run (libcurl's global set-up is not thread-safe).
bool initialize_http();

Result<HttpResponse> http_get(const HttpRequest& request);

// "quillory-updater/<version>"
std::string user_agent();

}  // namespace shell::updater
