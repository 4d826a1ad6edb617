#pragma once
// WHATWG URL Standard: parsing, serialisation and the URL API's component getters and setters.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

struct UrlError {
  std::string message;
};

class Url {
 public:
  // The API URL parser: `input` is UTF-8; a base, when given, resolves relative input.
  static std::expected<Url, UrlError> parse(std::string_view input, const Url* base = nullptr);
  static std::expected<Url, UrlError> parse(std::string_view input, std::string_view base);

  // Getters of the URL API (`protocol` ends in ':', `search` starts with '?', `hash` with '#'
  // when not empty).
  std::string href() const;
  std::string origin() const;
  std::string protocol() const;
  std::string username() const;
  std::string password() const;
  std::string host() const;
  std::string hostname() const;
  std::string port() const;
  std::string pathname() const;
  std::string search() const;
  std::string hash() const;

  // Setters of the URL API; they follow the standard's state-override rules (a value that the
  // standard ignores leaves the URL unchanged).
  void set_protocol(std::string_view value);
  void set_username(std::string_view value);
  void set_password(std::string_view value);
  void set_host(std::string_view value);
  void set_hostname(std::string_view value);
  void set_port(std::string_view value);
  void set_pathname(std::string_view value);
  void set_search(std::string_view value);
  void set_hash(std::string_view value);

  bool has_opaque_path() const;
  bool is_special() const;

  friend bool operator==(const Url&, const Url&) = default;

  // Record fields, public for the few callers that need them.
  std::string scheme;
  std::string user;
  std::string pass;
  std::optional<std::string> host_serialized;  // serialised host; nullopt is the null host
  std::optional<std::uint16_t> port_number;
  std::vector<std::string> path;  // segments; one element holds an opaque path
  bool opaque_path = false;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

// Special schemes and their default ports ("file" has none).
bool is_special_scheme(std::string_view scheme);
std::optional<std::uint16_t> default_port(std::string_view scheme);

// domain to ASCII with the URL Standard's UTS 46 flags (beStrict false).
std::expected<std::string, UrlError> domain_to_ascii(std::string_view domain);

// Percent-encode sets of the URL Standard.
enum class PercentEncodeSet {
  c0_control,
  fragment,
  query,
  special_query,
  path,
  userinfo,
  component,
  form_urlencoded
};
// UTF-8 percent-encode `input` with the set (input is UTF-8; invalid sequences become U+FFFD).
std::string percent_encode(std::string_view input, PercentEncodeSet set);
std::string percent_decode(std::string_view input);

}  // namespace shell
