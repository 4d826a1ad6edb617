#include "sign_in.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "link_log.h"
#include "shell/json.h"
#include "web_app.h"

namespace quillory {

namespace {

constexpr std::string_view token_key = "th=";
constexpr std::size_t max_token_bytes = 199;
constexpr std::size_t logged_characters = 24;

// One character of UTF-8 text: its code point (negative for an ill-formed sequence, which
// still counts as one character) and its size in bytes.
struct Character {
  UChar32 code_point;
  std::size_t size;
};

Character character_at(std::string_view text, std::size_t at) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data() + at);
  // Never more than one sequence's worth, so offsets stay small whatever the text's length.
  auto available =
      static_cast<std::int32_t>(std::min<std::size_t>(U8_MAX_LENGTH, text.size() - at));
  std::int32_t size = 0;
  UChar32 code_point = 0;
  U8_NEXT(bytes, size, available, code_point);
  return {code_point, static_cast<std::size_t>(size)};
}

bool is_white_space(UChar32 code_point) { return code_point >= 0 && u_isUWhiteSpace(code_point); }

std::string_view trim_white_space(std::string_view text) {
  std::optional<std::size_t> begin;
  std::size_t end = 0;
  for (std::size_t at = 0; at < text.size();) {
    auto character = character_at(text, at);
    if (!is_white_space(character.code_point)) {
      if (!begin) begin = at;
      end = at + character.size;
    }
    at += character.size;
  }
  return begin ? text.substr(*begin, end - *begin) : std::string_view{};
}

std::string_view trim_double_quotes(std::string_view text) {
  auto begin = text.find_first_not_of('"');
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of('"') + 1 - begin);
}

// The pieces between the '&'s of a query, empty ones included; views into `query`.
std::vector<std::string_view> query_pieces(std::string_view query) {
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    auto end = query.find('&', start);
    pieces.push_back(query.substr(start, end - start));
    if (end == std::string_view::npos) return pieces;
    start = end + 1;
  }
}

bool is_control(UChar32 code_point) {
  return (code_point >= 0 && code_point < 0x20) || (code_point >= 0x7f && code_point <= 0x9f);
}

// One character of the link as the log writes it. Control characters and the bytes of an
// ill-formed sequence are written as "\xNN" per byte ("\n", "\r", "\t" for those three), and
// '\' as "\\", so that the entry stays one line of valid UTF-8 and reads back unambiguously.
void append_logged(std::string& out, std::string_view bytes, UChar32 code_point) {
  if (code_point == '\\') {
    out += "\\\\";
  } else if (code_point == '\n') {
    out += "\\n";
  } else if (code_point == '\r') {
    out += "\\r";
  } else if (code_point == '\t') {
    out += "\\t";
  } else if (code_point < 0 || is_control(code_point)) {
    constexpr std::string_view hex = "0123456789abcdef";
    for (unsigned char byte : bytes) {
      out += "\\x";
      out += hex[byte >> 4];
      out += hex[byte & 0xf];
    }
  } else {
    out += bytes;
  }
}

bool is_token_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

}  // namespace

std::optional<std::string> sign_in_token(std::string_view link) {
  auto cleaned = trim_double_quotes(trim_white_space(link));
  if (!cleaned.starts_with(link_scheme_prefix)) return std::nullopt;
  auto rest = cleaned.substr(link_scheme_prefix.size());
  auto path = rest.substr(std::min(rest.find_first_not_of('/'), rest.size()));
  if (!path.starts_with("auth")) return std::nullopt;
  auto question = rest.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  // Only the first "th=" piece counts, valid or not; a '#' does not end the query.
  auto pieces = query_pieces(rest.substr(question + 1));
  auto piece = std::ranges::find_if(pieces, [](auto p) { return p.starts_with(token_key); });
  if (piece == pieces.end()) return std::nullopt;
  auto value = piece->substr(token_key.size());
  value = value.substr(0, value.find_last_not_of('/') + 1);
  value = value.substr(0, value.find('#'));
  if (value.empty() || value.size() > max_token_bytes ||
      !std::ranges::all_of(value, is_token_character)) {
    return std::nullopt;
  }
  return std::string(value);
}

std::string logged_link_prefix(std::string_view link) {
  // The query as the token parser reads it: from the first '?' to the end, '#' included, so a
  // "th=" piece after a '#' is masked as well. A value runs to the next '&' or the end.
  std::vector<std::pair<std::size_t, std::size_t>> secrets;
  if (auto question = link.find('?'); question != std::string_view::npos) {
    for (auto piece : query_pieces(link.substr(question + 1))) {
      if (!piece.starts_with(token_key)) continue;
      auto begin = static_cast<std::size_t>(piece.data() - link.data());
      secrets.emplace_back(begin + token_key.size(), begin + piece.size());
    }
  }
  std::string prefix;
  std::size_t at = 0;
  for (std::size_t count = 0; count < logged_characters && at < link.size(); ++count) {
    auto character = character_at(link, at);
    bool secret = std::ranges::any_of(
        secrets, [at](auto range) { return at >= range.first && at < range.second; });
    if (secret) {
      prefix += '*';
    } else {
      append_logged(prefix, link.substr(at, character.size), character.code_point);
    }
    at += character.size;
  }
  return prefix;
}

std::string sign_in_script(std::string_view token) {
  // The web application's own address, not a path: a widget that has left its origin must not
  // receive the token.
  auto address =
      web_app_base_url() + "/widget?token_hash=" + std::string(token) + "&type=magiclink";
  // Non-ASCII escaped as well, so that no line terminator from the base URL stands in the script.
  return "location.href = " + shell::Json(address).dump(-1, ' ', /*ensure_ascii=*/true);
}

void deliver_sign_in_link(const shell::App& app, std::string link) {
  auto token = sign_in_token(link);
  append_link_log(app, "link " + logged_link_prefix(link) + "\u2026 len=" +
                           std::to_string(link.size()) + " token=" + (token ? "yes" : "no"));
  auto widget = app.get_webview_window("widget");
  if (!widget) {
    append_link_log(app, "no widget window");
    return;
  }
  if (token) {
    bool opened = widget->eval(sign_in_script(*token)).has_value();
    append_link_log(app, opened ? "widget sign-in page opened" : "widget sign-in page failed");
  }
  (void)widget->show();
}

}  // namespace quillory
