// quillory-http, the updater's HTTP helper: one GET request, its answer written to standard
// output as frames (http_frames.h). Run by the updater with the asking process's id, the URL,
// the Accept value, the protocols allowed and the most bytes of body to take.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

#include "http_frames.h"
#include "http_transfer.h"

namespace {

std::optional<std::uint64_t> number(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace shell::updater;
  const auto asker = argc == 6 ? number(argv[1]) : std::nullopt;
  const auto max_body = argc == 6 ? number(argv[5]) : std::nullopt;
  if (!asker || !max_body) {
    std::fputs("quillory-http: the updater's helper, run by the program itself\n", stderr);
    return 2;
  }
  // A request has no timeout: the helper ends with the process that asked, also one that
  // ended before it could be told to.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (static_cast<std::uint64_t>(::getppid()) != *asker) return 1;

  auto status = [&]() -> shell::Result<long> {
    if (!initialize_transfers()) return shell::fail("libcurl could not be initialised");
    return perform_get({.url = argv[2], .accept = argv[3], .protocols = argv[4],
                        .max_body = *max_body},
                       [](std::span<const std::uint8_t> piece,
                          std::optional<std::uint64_t> announced) -> shell::Result<void> {
                         const std::string_view bytes(
                             reinterpret_cast<const char*>(piece.data()), piece.size());
                         if (write_frame(STDOUT_FILENO, FrameKind::piece,
                                         encode_number(announced.value_or(~std::uint64_t{0})),
                                         bytes)) {
                           return {};
                         }
                         return shell::fail("the updater stopped reading the response");
                       });
  }();
  const bool written =
      status ? write_frame(STDOUT_FILENO, FrameKind::status,
                           encode_number(static_cast<std::uint64_t>(*status)), {})
             : write_frame(STDOUT_FILENO, FrameKind::error, {}, status.error().message);
  return written ? 0 : 1;
}
