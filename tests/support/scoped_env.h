#pragma once
// Environment variables set, or unset with nullopt, for a scope and then put back as they were.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillory::testing {

class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const std::string& name, std::optional<std::string> value) {
    set(name, std::move(value));
  }
  ScopedEnv(const std::string& name, const char* value) { set(name, value); }
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  void set(const std::string& name, std::optional<std::string> value);
  // A null value unsets the variable.
  void set(const std::string& name, const char* value) {
    set(name, value ? std::optional<std::string>(value) : std::nullopt);
  }

 private:
  // Every earlier value, put back in reverse order, so a name set twice ends as it began.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace quillory::testing
