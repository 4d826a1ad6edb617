#include "scoped_env.h"

#include <cstdlib>
#include <ranges>

namespace quillory::testing {

namespace {

void put(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

}  // namespace

void ScopedEnv::set(const std::string& name, std::optional<std::string> value) {
  const char* old = std::getenv(name.c_str());
  saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  put(name, value);
}

ScopedEnv::~ScopedEnv() {
  for (const auto& [name, value] : std::views::reverse(saved_)) put(name, value);
}

}  // namespace quillory::testing
