#include <cstddef>
#include <string_view>

#include "shell/acl.h"

namespace shell {
namespace {

// Matches one '[...]' class at pattern[p] against c. `end` receives the index after the class;
// an unterminated '[' is a literal character, reported by returning false with end == p.
bool class_matches(std::string_view pattern, std::size_t p, char c, std::size_t& end) {
  std::size_t i = p + 1;
  bool negated = false;
  if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) {
    negated = true;
    ++i;
  }
  bool matched = false;
  bool first = true;
  while (i < pattern.size() && (first || pattern[i] != ']')) {
    first = false;
    char low = pattern[i];
    char high = low;
    if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
      high = pattern[i + 2];
      i += 3;
    } else {
      ++i;
    }
    if (low <= c && c <= high) matched = true;
  }
  if (i >= pattern.size()) {
    end = p;
    return false;
  }
  end = i + 1;
  return matched != negated;
}

}  // namespace

// Iterative matcher with a single backtrack point: the most recent '*' resumes one character
// further on a mismatch, which is enough because a later '*' subsumes every earlier choice.
bool GlobPattern::matches(std::string_view text) const {
  const std::string_view pattern = pattern_;
  std::size_t p = 0, t = 0;
  std::size_t star = std::string_view::npos, star_text = 0;
  while (t < text.size()) {
    if (p < pattern.size()) {
      const char pc = pattern[p];
      if (pc == '*') {
        star = ++p;
        star_text = t;
        continue;
      }
      if (pc == '?') {
        ++p;
        ++t;
        continue;
      }
      if (pc == '[') {
        std::size_t end = p;
        if (class_matches(pattern, p, text[t], end)) {
          p = end;
          ++t;
          continue;
        }
        if (end == p && text[t] == '[') {  // unterminated: a literal '['
          ++p;
          ++t;
          continue;
        }
      } else if (pc == text[t]) {
        ++p;
        ++t;
        continue;
      }
    }
    if (star == std::string_view::npos) return false;
    p = star;
    t = ++star_text;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace shell
