#pragma once
// The HTTP helper's side of a request: the transfer itself, with libcurl.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "http.h"

namespace shell::updater {

// Takes each piece of a 2xx answer's body with the length the answer announced, if any.
using PieceSink =
    std::function<Result<void>(std::span<const std::uint8_t>, std::optional<std::uint64_t>)>;

// Sets up libcurl and TLS; once, before the first transfer.
bool initialize_transfers();

// http_get's contract, answered here.
Result<long> perform_get(const HttpRequest& request, const PieceSink& sink);

}  // namespace shell::updater
