#pragma once
// GET requests for the updater: redirects followed, peers verified, proxies from the
// environment, no timeout, the body handed on as it arrives and bounded in size.
//
// Each request runs in a process of its own, the HTTP helper (quillory-http, beside the
// executable): libcurl, TLS and the ~35 libraries they load never enter this process, which
// would otherwise keep them, and their memory, until it quits.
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
  // A body announced larger is refused before it is read; one that grows larger is cut off.
  std::uint64_t max_body = 0;
};

// Takes the body of a 2xx answer piece by piece; an error stops the transfer and is the
// request's error.
using BodySink = std::function<Result<void>(std::span<const std::uint8_t>)>;

// The answer's status. The sink sees only the body of a status from 200 to 299; any other
// status ends the transfer without reading its body. `on_chunk`, when given, hears of each
// piece after the sink has taken it.
Result<long> http_get(const HttpRequest& request, const BodySink& sink,
                      const ChunkCallback& on_chunk = {});

struct HttpResponse {
  long status = 0;
  std::vector<std::uint8_t> body;
};

// The same, with the body collected in memory.
Result<HttpResponse> http_get(const HttpRequest& request);

}  // namespace shell::updater
