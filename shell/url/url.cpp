// The basic URL parser with its state overrides, the URL serializer, origins and the URL API.

#include "shell/url.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "internal.h"

namespace shell {
namespace {

using url_detail::append_percent_encoded;
using url_detail::failure;
using url_detail::is_ascii_digit;

constexpr int kEof = -1;

enum class State {
  scheme_start,
  scheme,
  no_scheme,
  special_relative_or_authority,
  path_or_authority,
  relative,
  relative_slash,
  special_authority_slashes,
  special_authority_ignore_slashes,
  authority,
  host,
  hostname,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

bool is_ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_alphanumeric(int c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
char to_ascii_lower(int c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); }

bool equals_ascii_case_insensitive(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (to_ascii_lower(static_cast<unsigned char>(text[i])) != lower[i]) return false;
  }
  return true;
}

bool is_windows_drive_letter(std::string_view text) {
  return text.size() == 2 && is_ascii_alpha(text[0]) && (text[1] == ':' || text[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view text) {
  return is_windows_drive_letter(text) && text[1] == ':';
}

bool starts_with_windows_drive_letter(std::string_view text) {
  if (text.size() < 2 || !is_windows_drive_letter(text.substr(0, 2))) return false;
  if (text.size() == 2) return true;
  const char third = text[2];
  return third == '/' || third == '\\' || third == '?' || third == '#';
}

bool is_single_dot_segment(std::string_view segment) {
  return segment == "." || equals_ascii_case_insensitive(segment, "%2e");
}

bool is_double_dot_segment(std::string_view segment) {
  return segment == ".." || equals_ascii_case_insensitive(segment, ".%2e") ||
         equals_ascii_case_insensitive(segment, "%2e.") ||
         equals_ascii_case_insensitive(segment, "%2e%2e");
}

bool includes_credentials(const Url& url) { return !url.user.empty() || !url.pass.empty(); }

bool cannot_have_credentials_or_port(const Url& url) {
  return !url.host_serialized || url.host_serialized->empty() || url.scheme == "file";
}

void shorten_path(Url& url) {
  if (url.scheme == "file" && url.path.size() == 1 &&
      is_normalized_windows_drive_letter(url.path[0])) {
    return;
  }
  if (!url.path.empty()) url.path.pop_back();
}

// Repairs invalid UTF-8, trims C0 controls and spaces at both ends (for a fresh parse only) and
// drops tabs and newlines. Copies into `storage` only when something has to change.
std::string_view prepare_input(std::string_view input, bool trim, std::string& storage) {
  if (!url_detail::is_valid_utf8(input)) {
    storage = url_detail::replace_invalid_utf8(input);
    input = storage;
  }
  if (trim) {
    while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) {
      input.remove_prefix(1);
    }
    while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) {
      input.remove_suffix(1);
    }
  }
  const auto is_tab_or_newline = [](char c) { return c == '\t' || c == '\n' || c == '\r'; };
  if (std::none_of(input.begin(), input.end(), is_tab_or_newline)) return input;
  std::string cleaned;
  cleaned.reserve(input.size());
  for (const char c : input) {
    if (!is_tab_or_newline(c)) cleaned += c;
  }
  storage = std::move(cleaned);
  return storage;
}

// The basic URL parser. Without a state override it fills the fresh `url`; with one it changes
// `url` in place as the setters need, and a failure leaves what was already set.
std::expected<void, UrlError> basic_parse(std::string_view raw_input, const Url* base, Url& url,
                                          std::optional<State> state_override = std::nullopt) {
  const bool has_override = state_override.has_value();
  std::string storage;
  const std::string_view input = prepare_input(raw_input, !has_override, storage);
  const auto length = static_cast<std::ptrdiff_t>(input.size());
  const auto remaining = [&](std::ptrdiff_t pointer) {
    return pointer + 1 < length ? input.substr(static_cast<std::size_t>(pointer + 1))
                                : std::string_view{};
  };
  const auto rest_from = [&](std::ptrdiff_t pointer) {
    return input.substr(static_cast<std::size_t>(pointer));
  };

  State state = state_override.value_or(State::scheme_start);
  // Follows url.scheme, which only the scheme, no-scheme, relative and file states change.
  bool special = url.is_special();
  std::string buffer;
  bool at_sign_seen = false;
  bool inside_brackets = false;
  bool password_token_seen = false;

  for (std::ptrdiff_t pointer = 0;; ++pointer) {
    const int c =
        pointer < length ? static_cast<int>(static_cast<unsigned char>(input[pointer])) : kEof;
    switch (state) {
      case State::scheme_start:
        if (is_ascii_alpha(c)) {
          buffer += to_ascii_lower(c);
          state = State::scheme;
        } else if (!has_override) {
          state = State::no_scheme;
          --pointer;
        } else {
          return failure("invalid scheme");
        }
        break;

      case State::scheme:
        if (is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
          buffer += to_ascii_lower(c);
        } else if (c == ':') {
          if (has_override) {
            if (is_special_scheme(url.scheme) != is_special_scheme(buffer)) return {};
            if ((includes_credentials(url) || url.port_number) && buffer == "file") return {};
            if (url.scheme == "file" && url.host_serialized && url.host_serialized->empty()) {
              return {};
            }
          }
          url.scheme = std::exchange(buffer, {});
          special = url.is_special();
          if (has_override) {
            if (url.port_number && url.port_number == default_port(url.scheme)) {
              url.port_number.reset();
            }
            return {};
          }
          if (url.scheme == "file") {
            state = State::file;
          } else if (special && base != nullptr && base->scheme == url.scheme) {
            state = State::special_relative_or_authority;
          } else if (special) {
            state = State::special_authority_slashes;
          } else if (remaining(pointer).starts_with('/')) {
            state = State::path_or_authority;
            ++pointer;
          } else {
            url.path.assign(1, std::string{});
            url.opaque_path = true;
            state = State::opaque_path;
          }
        } else if (!has_override) {
          buffer.clear();
          state = State::no_scheme;
          pointer = -1;
        } else {
          return failure("invalid scheme");
        }
        break;

      case State::no_scheme:
        if (base == nullptr) return failure("relative URL without a base");
        if (base->opaque_path && c != '#') {
          return failure("relative URL against a base with an opaque path");
        }
        if (base->opaque_path) {
          url.scheme = base->scheme;
          special = url.is_special();
          url.path = base->path;
          url.opaque_path = true;
          url.query = base->query;
          url.fragment.emplace();
          state = State::fragment;
        } else {
          state = base->scheme == "file" ? State::file : State::relative;
          --pointer;
        }
        break;

      case State::special_relative_or_authority:
        if (c == '/' && remaining(pointer).starts_with('/')) {
          state = State::special_authority_ignore_slashes;
          ++pointer;
        } else {
          state = State::relative;
          --pointer;
        }
        break;

      case State::path_or_authority:
        if (c == '/') {
          state = State::authority;
        } else {
          state = State::path;
          --pointer;
        }
        break;

      case State::relative:
        url.scheme = base->scheme;
        special = url.is_special();
        if (c == '/' || (special && c == '\\')) {
          state = State::relative_slash;
        } else {
          url.user = base->user;
          url.pass = base->pass;
          url.host_serialized = base->host_serialized;
          url.port_number = base->port_number;
          url.path = base->path;
          url.query = base->query;
          if (c == '?') {
            url.query.emplace();
            state = State::query;
          } else if (c == '#') {
            url.fragment.emplace();
            state = State::fragment;
          } else if (c != kEof) {
            url.query.reset();
            shorten_path(url);
            state = State::path;
            --pointer;
          }
        }
        break;

      case State::relative_slash:
        if (special && (c == '/' || c == '\\')) {
          state = State::special_authority_ignore_slashes;
        } else if (c == '/') {
          state = State::authority;
        } else {
          url.user = base->user;
          url.pass = base->pass;
          url.host_serialized = base->host_serialized;
          url.port_number = base->port_number;
          state = State::path;
          --pointer;
        }
        break;

      case State::special_authority_slashes:
        state = State::special_authority_ignore_slashes;
        if (c == '/' && remaining(pointer).starts_with('/')) {
          ++pointer;
        } else {
          --pointer;
        }
        break;

      case State::special_authority_ignore_slashes:
        if (c != '/' && c != '\\') {
          state = State::authority;
          --pointer;
        }
        break;

      case State::authority:
        if (c == '@') {
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (const char byte : buffer) {
            if (byte == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            append_percent_encoded(password_token_seen ? url.pass : url.user,
                                   static_cast<unsigned char>(byte), PercentEncodeSet::userinfo);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return failure("credentials without a host");
          pointer -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::host;
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::host:
      case State::hostname:
        if (has_override && url.scheme == "file") {
          --pointer;
          state = State::file_host;
        } else if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return failure("missing host");
          if (state_override == State::hostname) return failure("unexpected port");
          auto host = url_detail::parse_host(buffer, !special);
          if (!host) return std::unexpected(std::move(host.error()));
          url.host_serialized = std::move(*host);
          buffer.clear();
          state = State::port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          --pointer;
          if (special && buffer.empty()) return failure("missing host");
          if (has_override && buffer.empty() && (includes_credentials(url) || url.port_number)) {
            return failure("missing host");
          }
          auto host = url_detail::parse_host(buffer, !special);
          if (!host) return std::unexpected(std::move(host.error()));
          url.host_serialized = std::move(*host);
          buffer.clear();
          state = State::path_start;
          if (has_override) return {};
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer += static_cast<char>(c);
        }
        break;

      case State::port:
        if (is_ascii_digit(c)) {
          buffer += static_cast<char>(c);
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\') ||
                   has_override) {
          if (!buffer.empty()) {
            unsigned port = 0;
            for (const char digit : buffer) {
              port = port * 10 + static_cast<unsigned>(digit - '0');
              if (port > 0xFFFF) return failure("port out of range");
            }
            const auto number = static_cast<std::uint16_t>(port);
            if (default_port(url.scheme) == number) {
              url.port_number.reset();
            } else {
              url.port_number = number;
            }
            buffer.clear();
            if (has_override) return {};
          }
          if (has_override) return failure("invalid port");
          state = State::path_start;
          --pointer;
        } else {
          return failure("invalid port");
        }
        break;

      case State::file:
        url.scheme = "file";
        special = true;
        url.host_serialized.emplace();
        if (c == '/' || c == '\\') {
          state = State::file_slash;
        } else if (base != nullptr && base->scheme == "file") {
          url.host_serialized = base->host_serialized;
          url.path = base->path;
          url.query = base->query;
          if (c == '?') {
            url.query.emplace();
            state = State::query;
          } else if (c == '#') {
            url.fragment.emplace();
            state = State::fragment;
          } else if (c != kEof) {
            url.query.reset();
            if (!starts_with_windows_drive_letter(rest_from(pointer))) {
              shorten_path(url);
            } else {
              url.path.clear();
            }
            state = State::path;
            --pointer;
          }
        } else {
          state = State::path;
          --pointer;
        }
        break;

      case State::file_slash:
        if (c == '/' || c == '\\') {
          state = State::file_host;
        } else {
          if (base != nullptr && base->scheme == "file") {
            url.host_serialized = base->host_serialized;
            if (!starts_with_windows_drive_letter(rest_from(pointer)) && !base->path.empty() &&
                is_normalized_windows_drive_letter(base->path[0])) {
              url.path.push_back(base->path[0]);
            }
          }
          state = State::path;
          --pointer;
        }
        break;

      case State::file_host:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --pointer;
          if (!has_override && is_windows_drive_letter(buffer)) {
            // The buffer is kept: it becomes the first path segment.
            state = State::path;
          } else if (buffer.empty()) {
            url.host_serialized.emplace();
            if (has_override) return {};
            state = State::path_start;
          } else {
            auto host = url_detail::parse_host(buffer, !special);
            if (!host) return std::unexpected(std::move(host.error()));
            if (*host == "localhost") host->clear();
            url.host_serialized = std::move(*host);
            if (has_override) return {};
            buffer.clear();
            state = State::path_start;
          }
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::path_start:
        if (special) {
          state = State::path;
          if (c != '/' && c != '\\') --pointer;
        } else if (!has_override && c == '?') {
          url.query.emplace();
          state = State::query;
        } else if (!has_override && c == '#') {
          url.fragment.emplace();
          state = State::fragment;
        } else if (c != kEof) {
          state = State::path;
          if (c != '/') --pointer;
        } else if (has_override && !url.host_serialized) {
          url.path.emplace_back();
        }
        break;

      case State::path: {
        const bool slash = c == '/' || (special && c == '\\');
        if (c == kEof || slash || (!has_override && (c == '?' || c == '#'))) {
          if (is_double_dot_segment(buffer)) {
            shorten_path(url);
            if (!slash) url.path.emplace_back();
          } else if (is_single_dot_segment(buffer)) {
            if (!slash) url.path.emplace_back();
          } else {
            if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(buffer)) {
              buffer[1] = ':';
            }
            url.path.push_back(std::exchange(buffer, {}));
          }
          buffer.clear();
          if (c == '?') {
            url.query.emplace();
            state = State::query;
          } else if (c == '#') {
            url.fragment.emplace();
            state = State::fragment;
          }
        } else {
          append_percent_encoded(buffer, static_cast<unsigned char>(c), PercentEncodeSet::path);
        }
        break;
      }

      case State::opaque_path:
        if (c == '?') {
          url.query.emplace();
          state = State::query;
        } else if (c == '#') {
          url.fragment.emplace();
          state = State::fragment;
        } else if (c == ' ') {
          // A space before the query or fragment is escaped so that it survives re-parsing,
          // which trims trailing spaces.
          const std::string_view rest = remaining(pointer);
          url.path[0] += rest.starts_with('?') || rest.starts_with('#') ? "%20" : " ";
        } else if (c != kEof) {
          append_percent_encoded(url.path[0], static_cast<unsigned char>(c),
                                 PercentEncodeSet::c0_control);
        }
        break;

      case State::query:
        if ((!has_override && c == '#') || c == kEof) {
          if (c == '#') {
            url.fragment.emplace();
            state = State::fragment;
          }
        } else {
          append_percent_encoded(
              *url.query, static_cast<unsigned char>(c),
              special ? PercentEncodeSet::special_query : PercentEncodeSet::query);
        }
        break;

      case State::fragment:
        if (c != kEof) {
          append_percent_encoded(*url.fragment, static_cast<unsigned char>(c),
                                 PercentEncodeSet::fragment);
        }
        break;
    }
    if (pointer >= length) break;
  }
  return {};
}

std::string tuple_origin(const Url& url) {
  std::string out = url.scheme;
  out += "://";
  out += *url.host_serialized;
  if (url.port_number) {
    out += ':';
    out += std::to_string(*url.port_number);
  }
  return out;
}

}  // namespace

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

std::expected<Url, UrlError> Url::parse(std::string_view input, const Url* base) {
  Url url;
  if (auto parsed = basic_parse(input, base, url); !parsed) {
    return std::unexpected(std::move(parsed.error()));
  }
  return url;
}

std::expected<Url, UrlError> Url::parse(std::string_view input, std::string_view base) {
  auto parsed_base = parse(base);
  if (!parsed_base) {
    return std::unexpected(UrlError{"invalid base URL: " + parsed_base.error().message});
  }
  return parse(input, &*parsed_base);
}

bool Url::has_opaque_path() const { return opaque_path; }

bool Url::is_special() const { return is_special_scheme(scheme); }

std::string Url::href() const {
  std::string out = scheme;
  out += ':';
  if (host_serialized) {
    out += "//";
    if (includes_credentials(*this)) {
      out += user;
      if (!pass.empty()) {
        out += ':';
        out += pass;
      }
      out += '@';
    }
    out += host();
  } else if (!opaque_path && path.size() > 1 && path[0].empty()) {
    // Keeps a path that starts with an empty segment from reading as an authority.
    out += "/.";
  }
  out += pathname();
  if (query) {
    out += '?';
    out += *query;
  }
  if (fragment) {
    out += '#';
    out += *fragment;
  }
  return out;
}

std::string Url::origin() const {
  if (scheme == "blob") {
    const auto inner = parse(pathname());
    if (inner && (inner->scheme == "http" || inner->scheme == "https")) return inner->origin();
    return "null";
  }
  if (scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
      scheme == "ftp") {
    return tuple_origin(*this);
  }
  return "null";
}

std::string Url::protocol() const { return scheme + ':'; }

std::string Url::username() const { return user; }

std::string Url::password() const { return pass; }

std::string Url::host() const {
  if (!host_serialized) return {};
  if (!port_number) return *host_serialized;
  return *host_serialized + ':' + std::to_string(*port_number);
}

std::string Url::hostname() const { return host_serialized.value_or(std::string{}); }

std::string Url::port() const { return port_number ? std::to_string(*port_number) : std::string{}; }

std::string Url::pathname() const {
  if (opaque_path) return path.empty() ? std::string{} : path[0];
  std::string out;
  for (const std::string& segment : path) {
    out += '/';
    out += segment;
  }
  return out;
}

std::string Url::search() const {
  if (!query || query->empty()) return {};
  return '?' + *query;
}

std::string Url::hash() const {
  if (!fragment || fragment->empty()) return {};
  return '#' + *fragment;
}

void Url::set_protocol(std::string_view value) {
  std::string input(value);
  input += ':';
  (void)basic_parse(input, nullptr, *this, State::scheme_start);
}

void Url::set_username(std::string_view value) {
  if (cannot_have_credentials_or_port(*this)) return;
  user = percent_encode(value, PercentEncodeSet::userinfo);
}

void Url::set_password(std::string_view value) {
  if (cannot_have_credentials_or_port(*this)) return;
  pass = percent_encode(value, PercentEncodeSet::userinfo);
}

void Url::set_host(std::string_view value) {
  if (opaque_path) return;
  (void)basic_parse(value, nullptr, *this, State::host);
}

void Url::set_hostname(std::string_view value) {
  if (opaque_path) return;
  (void)basic_parse(value, nullptr, *this, State::hostname);
}

void Url::set_port(std::string_view value) {
  if (cannot_have_credentials_or_port(*this)) return;
  if (value.empty()) {
    port_number.reset();
    return;
  }
  (void)basic_parse(value, nullptr, *this, State::port);
}

void Url::set_pathname(std::string_view value) {
  if (opaque_path) return;
  path.clear();
  (void)basic_parse(value, nullptr, *this, State::path_start);
}

void Url::set_search(std::string_view value) {
  if (value.empty()) {
    query.reset();
    return;
  }
  if (value.starts_with('?')) value.remove_prefix(1);
  query.emplace();
  (void)basic_parse(value, nullptr, *this, State::query);
}

void Url::set_hash(std::string_view value) {
  if (value.empty()) {
    fragment.reset();
    return;
  }
  if (value.starts_with('#')) value.remove_prefix(1);
  fragment.emplace();
  (void)basic_parse(value, nullptr, *this, State::fragment);
}

}  // namespace shell
