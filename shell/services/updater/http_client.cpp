// The updater's side of a request: the HTTP helper started for it, its frames read back.
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "http.h"
#include "http_frames.h"
#include "shell/os.h"

namespace shell::updater {
namespace {

Error malformed() { return Error{"the updater's HTTP helper answered in a form it does not know"}; }

// What a frame settles: nothing for a piece of the body that the sink took, else the request's
// outcome.
std::optional<Result<long>> settle(Frame& frame, const BodySink& sink,
                                   const ChunkCallback& on_chunk) {
  const auto number = decode_number(frame.rest);
  switch (frame.kind) {
    case FrameKind::piece: {
      if (!number) return std::unexpected(malformed());
      const auto bytes = std::string_view(frame.rest).substr(sizeof *number);
      if (auto taken = sink(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                      bytes.size()));
          !taken) {
        return std::unexpected(taken.error());
      }
      if (on_chunk) {
        on_chunk(bytes.size(),
                 *number == ~std::uint64_t{0} ? std::nullopt : std::optional(*number));
      }
      return std::nullopt;
    }
    case FrameKind::status:
      if (!number) return std::unexpected(malformed());
      return static_cast<long>(*number);
    case FrameKind::error:
      return std::unexpected(Error{std::move(frame.rest)});
  }
  return std::unexpected(malformed());
}

}  // namespace

Result<long> http_get(const HttpRequest& request, const BodySink& sink,
                      const ChunkCallback& on_chunk) {
  auto path = os::bundled_file(SHELL_HTTP_HELPER);
  if (!path) return fail("the updater cannot make requests: " + path.error().message);
  auto helper = os::ChildProgram::start(
      *path,
      {std::to_string(::getpid()), request.url, request.accept, request.protocols,
       std::to_string(request.max_body)},
      os::ChildProgram::Lookup::exact_path);
  if (!helper) return fail("the updater cannot make requests: " + helper.error().message);
  std::optional<Result<long>> outcome;
  bool answered = false;  // the helper's status or error came
  while (!outcome) {
    auto frame = read_frame(helper->output());
    if (!frame) break;
    answered = frame->kind != FrameKind::piece;
    outcome = settle(*frame, sink, on_chunk);
  }
  // Reading that ended early — the sink refused the body, or the output holds what is no
  // frame — ends the helper, which could otherwise wait on a full pipe for ever. One that has
  // closed its output is exiting already; the kill leaves its exit status as it is.
  if (!answered) helper->kill();
  const int status = helper->wait();
  if (outcome) return *outcome;
  return fail("the updater's HTTP helper ended without an answer (" +
              (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                   : "exit status " + std::to_string(WEXITSTATUS(status))) +
              ")");
}

Result<HttpResponse> http_get(const HttpRequest& request) {
  HttpResponse response;
  auto status = http_get(request, [&](std::span<const std::uint8_t> piece) -> Result<void> {
    response.body.insert(response.body.end(), piece.begin(), piece.end());
    return {};
  });
  if (!status) return std::unexpected(status.error());
  response.status = *status;
  return response;
}

}  // namespace shell::updater
