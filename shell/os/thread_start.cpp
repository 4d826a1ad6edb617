#include "shell/detail/thread_start.h"

#include <atomic>
#include <cstring>
#include <system_error>
#include <thread>

namespace shell::detail {

namespace {

std::atomic<int> injected_error{0};

}  // namespace

Result<void> start_thread(std::function<void()> body) {
  if (int error = injected_error.load(); error != 0) {
    return fail(std::error_code(error, std::generic_category()).message());
  }
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error& error) {
    return fail(error.code().message());
  }
  return {};
}

void fail_thread_starts(int error) { injected_error = error; }

}  // namespace shell::detail
