// The sign-in link reader and the log's masked prefix. Input: a link.
//
// Properties: a token is 1 to 199 characters of [A-Za-z0-9_-]; the logged prefix is valid UTF-8
// without control characters, its escapes are well formed, it stands for at most 24 characters
// and it does not depend on the token's value (swapping every character of the token for
// another leaves it unchanged).
#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "fuzz_input.h"
#include "widget/sign_in.h"

using namespace quillory::fuzz;

namespace {

bool is_token_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// The link with the token's characters replaced where the reader took it from: the first
// query piece "th=<token>" after the first '?'.
std::string with_other_token(std::string link, const std::string& token) {
  auto question = link.find('?');
  for (auto at = question; at != std::string::npos; at = link.find("&th=", at + 1)) {
    if (link.compare(at + 1, 3 + token.size(), "th=" + token) != 0) continue;
    for (std::size_t i = 0; i < token.size(); ++i) {
      char& c = link[at + 4 + i];
      c = c == 'a' ? 'b' : 'a';
    }
    return link;
  }
  broken("the token is the value of a query piece \"th=\"", link, token);
}

bool is_one_line_of_utf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t at = 0; at < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, at, length, c);
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) return false;
  }
  return true;
}

// The bytes the escaped prefix writes: "\\", "\n", "\r", "\t" and "\xNN" undone.
std::string unescaped(const std::string& prefix) {
  std::string bytes;
  for (std::size_t at = 0; at < prefix.size(); ++at) {
    if (prefix[at] != '\\') {
      bytes += prefix[at];
      continue;
    }
    const char kind = at + 1 < prefix.size() ? prefix[at + 1] : '\0';
    if (kind == '\\' || kind == 'n' || kind == 'r' || kind == 't') {
      bytes += kind == 'n' ? '\n' : kind == 'r' ? '\r' : kind == 't' ? '\t' : '\\';
      at += 1;
    } else if (kind == 'x' && at + 3 < prefix.size() &&
               std::isxdigit(static_cast<unsigned char>(prefix[at + 2])) &&
               std::isxdigit(static_cast<unsigned char>(prefix[at + 3]))) {
      bytes += static_cast<char>(std::stoi(prefix.substr(at + 2, 2), nullptr, 16));
      at += 3;
    } else {
      broken("every '\\' of the logged prefix begins an escape", prefix);
    }
  }
  return bytes;
}

std::size_t characters_of(std::string_view text) {
  // Bytes that do not continue a UTF-8 sequence; the masked prefix is rebuilt from the link's
  // own bytes and stars, so this counts its characters.
  return static_cast<std::size_t>(std::ranges::count_if(
      text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string link(as_text(data, size));
  const auto prefix = quillory::logged_link_prefix(link);
  if (!is_one_line_of_utf8(prefix)) broken("the logged prefix is one line of UTF-8", prefix);
  if (characters_of(unescaped(prefix)) > 24) {
    broken("the logged prefix stands for at most 24 characters", prefix);
  }

  const auto token = quillory::sign_in_token(link);
  if (!token) return 0;
  if (token->empty() || token->size() > 199 || !std::ranges::all_of(*token, is_token_character)) {
    broken("a token is 1 to 199 token characters", link, *token);
  }
  const auto other = with_other_token(link, *token);
  if (quillory::logged_link_prefix(other) != prefix) {
    broken("the logged prefix does not show the token", prefix,
           quillory::logged_link_prefix(other));
  }
  if (quillory::sign_in_token(other)->size() != token->size()) {
    broken("the swapped token is read at the same length", link, other);
  }
  return 0;
}
