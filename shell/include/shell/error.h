#pragma once
#include <expected>
#include <string>

namespace shell {

struct Error {
  std::string message;
  // A fatal error stops the process with its message as it stands (exit status 101).
  bool fatal = false;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error{std::move(message)});
}

inline std::unexpected<Error> fatal_error(std::string message) {
  return std::unexpected<Error>(Error{std::move(message), true});
}

}  // namespace shell
