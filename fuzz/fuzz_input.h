#pragma once
// Helpers shared by the fuzz targets: the input as text, split into NUL-separated fields.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace quillory::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The fields of `text` between NUL bytes; one field when there is none.
inline std::vector<std::string_view> fields(std::string_view text) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto end = text.find('\0');
    parts.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return parts;
    text.remove_prefix(end + 1);
  }
}

// A broken property: reported with the values involved, then the process aborts so that
// libFuzzer keeps the input as a crash.
[[noreturn]] inline void broken(const char* property, std::string_view a = {},
                                std::string_view b = {}) {
  std::fprintf(stderr, "property broken: %s\n  [%.*s]\n  [%.*s]\n", property,
               static_cast<int>(a.size()), a.data(), static_cast<int>(b.size()), b.data());
  std::abort();
}

}  // namespace quillory::fuzz
