#include "url_pattern_canon.h"

#include <cctype>

namespace shell::url_pattern {

namespace {

const Url& dummy_url() {
  static const Url dummy = *Url::parse("https://dummy.invalid/");
  return dummy;
}

std::unexpected<UrlError> invalid(std::string_view component, std::string_view value) {
  return std::unexpected(UrlError{"invalid " + std::string(component) + " in pattern: \"" +
                                  std::string(value) + "\""});
}

}  // namespace

// The URL setters report nothing: a value that the parser rejects leaves the URL as it was. Where
// that matters, a second URL that starts from another value tells a rejected value from one that
// canonicalises to the first URL's own value.

Canonical canonicalize_protocol(std::string_view value) {
  if (value.empty()) return std::string();
  auto url = Url::parse(std::string(value) + "://dummy.invalid/");
  if (!url) return invalid("protocol", value);
  return std::move(url->scheme);
}

Canonical canonicalize_username(std::string_view value) {
  if (value.empty()) return std::string();
  Url url = dummy_url();
  url.set_username(value);
  return std::move(url.user);
}

Canonical canonicalize_password(std::string_view value) {
  if (value.empty()) return std::string();
  Url url = dummy_url();
  url.set_password(value);
  return std::move(url.pass);
}

Canonical canonicalize_hostname(std::string_view value) {
  if (value.empty()) return std::string();
  Url url = dummy_url();
  url.set_hostname(value);
  if (url.host_serialized != dummy_url().host_serialized) return url.hostname();
  Url other = dummy_url();
  other.host_serialized = "other.invalid";
  other.set_hostname(value);
  if (other.host_serialized == "other.invalid") return invalid("hostname", value);
  return other.hostname();
}

Canonical canonicalize_ipv6_hostname(std::string_view value) {
  std::string result;
  result.reserve(value.size());
  for (const char c : value) {
    if (!std::isxdigit(static_cast<unsigned char>(c)) && c != '[' && c != ']' && c != ':') {
      return invalid("IPv6 hostname", value);
    }
    result += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return result;
}

Canonical canonicalize_port(std::string_view value, std::string_view protocol) {
  if (value.empty()) return std::string();
  Url url = dummy_url();
  url.scheme = protocol;
  url.set_port(value);
  if (url.port_number) return std::to_string(*url.port_number);
  // Still no port: the scheme's default port, or a rejected value.
  Url other = dummy_url();
  other.scheme = protocol;
  other.port_number = 1;
  other.set_port(value);
  if (other.port_number == 1) return invalid("port", value);
  return std::string();
}

Canonical canonicalize_pattern_port(std::string_view value) { return canonicalize_port(value, ""); }

Canonical canonicalize_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  // The path parser would give a relative piece a leading "/"; "/-" stands in for it and is cut
  // off again ("-" so that a leading "." is not read as a dot segment).
  const bool leading_slash = value.front() == '/';
  std::string modified = leading_slash ? "" : "/-";
  modified += value;
  Url url = dummy_url();
  url.set_pathname(modified);
  std::string result = url.pathname();
  if (!leading_slash) result.erase(0, 2);
  return result;
}

Canonical canonicalize_opaque_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  // No setter reaches the opaque-path state, so a URL with an opaque path is parsed instead; "-"
  // and "x" keep the parser's trimming of leading and trailing spaces and controls off the value.
  auto url = Url::parse("a:-" + std::string(value) + "x");
  if (!url) return invalid("pathname", value);
  std::string result = url->pathname();
  result.erase(0, 1);
  if (!url->query && !url->fragment) result.pop_back();
  return result;
}

Canonical canonicalize_search(std::string_view value) {
  if (value.empty()) return std::string();
  Url url = dummy_url();
  url.set_search("?" + std::string(value));  // the setter drops one leading "?"
  return url.query.value_or(std::string());
}

Canonical canonicalize_hash(std::string_view value) {
  if (value.empty()) return std::string();
  Url url = dummy_url();
  url.set_hash("#" + std::string(value));  // the setter drops one leading "#"
  return url.fragment.value_or(std::string());
}

}  // namespace shell::url_pattern
