#pragma once
// GET requests for the updater: redirects followed, peers verified, proxies from the
// environment, no timeout, the body handed on as it arrives and bounded in size.
#include <cstdint>
#include <functional>
#include <span>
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
  // A body announced larger is refused before it is read; one that grows larger is cut off.
  std::uint64_t max_body = 0;
};

// Takes the body of a 2xx answer piece by piece; an error stops the transfer and is the
// request's error.
using BodySink = std::function<Result<void>(std::span<const std::uint8_t>)>;

// The answer's status. The sink sees only the body of a status from 200 to 299; any other
// status ends the transfer without reading its body.
Result<long> http_get(const HttpRequest& request, const BodySink& sink);

struct HttpResponse {
  long status = 0;
  std::vector<std::uint8_t> body;
};

// The same, with the body collected in memory.
Result<HttpResponse> http_get(const HttpRequest& request);

// libcurl and TLS live in a module of their own (libshell_http.so, beside the executable),
// loaded by the first call of load_http, initialize_http or either http_get, so that a start
// that checks for no update yet never loads them.

// Loads the module, on any thread: true when it is there.
bool load_http();

// Sets up libcurl and TLS once; http_get calls it, and it is best called on the main thread,
// which an exit cannot race (libcurl's global set-up is not thread-safe).
bool initialize_http();

// What the module hands over: its own initialize_http and both http_get.
struct HttpModule {
  bool (*initialize)();
  Result<long> (*stream)(const HttpRequest& request, const BodySink& sink);
  Result<HttpResponse> (*collect)(const HttpRequest& request);
};

// "quillory-updater/<version>"
std::string user_agent();

}  // namespace shell::updater
