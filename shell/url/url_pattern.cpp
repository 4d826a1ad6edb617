#include "shell/url_pattern.h"

#include <algorithm>
#include <array>

#include "url_pattern_canon.h"
#include "url_pattern_component.h"
#include "url_pattern_syntax.h"

namespace shell {

using url_pattern::Component;
using url_pattern::GroupValues;

namespace {

// The eight component texts of a match input.
struct MatchInput {
  std::string protocol, username, password, hostname, port, pathname, search, hash;
};

}  // namespace

struct UrlPattern::Compiled {
  Component protocol;
  Component username;
  Component password;
  Component hostname;
  Component port;
  Component pathname;
  Component search;
  Component hash;
};

namespace {

// What an init record describes: a pattern (texts kept as written) or a URL (canonicalised).
enum class InitType { pattern, url };

std::string process_base_url_string(std::string_view input, InitType type) {
  if (type != InitType::pattern) return std::string(input);
  return url_pattern::escape_pattern_string(input);
}

bool is_absolute_pathname(std::string_view input, InitType type) {
  if (input.empty()) return false;
  if (input[0] == '/') return true;
  if (type == InitType::url || input.size() < 2) return false;
  return (input[0] == '\\' || input[0] == '{') && input[1] == '/';
}

url_pattern::Canonical process_component(std::string_view value, InitType type,
                                         url_pattern::Canonical (*canonicalize)(std::string_view)) {
  if (type == InitType::pattern) return std::string(value);
  return canonicalize(value);
}

std::string_view without_prefix(std::string_view value, char prefix) {
  if (value.starts_with(prefix)) value.remove_prefix(1);
  return value;
}

std::string_view without_colon_suffix(std::string_view value) {
  if (value.ends_with(':')) value.remove_suffix(1);
  return value;
}

// "process a URLPatternInit": `result` holds the starting values of the components.
std::expected<UrlPatternInit, UrlError> process_init(const UrlPatternInit& init, InitType type,
                                                     UrlPatternInit result) {
  std::optional<Url> base;
  if (init.base_url) {
    auto parsed = Url::parse(*init.base_url);
    if (!parsed) return std::unexpected(UrlError{"invalid base URL: " + *init.base_url});
    base = std::move(*parsed);
    // A component is inherited from the base only when the init names no component that is at
    // least as specific; username and password are never inherited by a pattern.
    const bool has_origin = init.protocol || init.hostname || init.port;
    if (!init.protocol) result.protocol = process_base_url_string(base->scheme, type);
    if (type != InitType::pattern && !has_origin && !init.username) {
      result.username = process_base_url_string(base->user, type);
    }
    if (type != InitType::pattern && !has_origin && !init.username && !init.password) {
      result.password = process_base_url_string(base->pass, type);
    }
    if (!init.protocol && !init.hostname) {
      result.hostname = process_base_url_string(base->host_serialized.value_or(""), type);
    }
    if (!has_origin) {
      result.port = base->port_number ? std::to_string(*base->port_number) : std::string();
    }
    if (!has_origin && !init.pathname) {
      result.pathname = process_base_url_string(base->pathname(), type);
    }
    if (!has_origin && !init.pathname && !init.search) {
      result.search = process_base_url_string(base->query.value_or(""), type);
    }
    if (!has_origin && !init.pathname && !init.search && !init.hash) {
      result.hash = process_base_url_string(base->fragment.value_or(""), type);
    }
  }

  const auto assign = [](std::optional<std::string>& target,
                         url_pattern::Canonical value) -> std::expected<void, UrlError> {
    if (!value) return std::unexpected(value.error());
    target = std::move(*value);
    return {};
  };
  std::expected<void, UrlError> status;
  if (init.protocol && status) {
    status = assign(result.protocol, process_component(without_colon_suffix(*init.protocol), type,
                                                       url_pattern::canonicalize_protocol));
  }
  if (init.username && status) {
    status = assign(result.username,
                    process_component(*init.username, type, url_pattern::canonicalize_username));
  }
  if (init.password && status) {
    status = assign(result.password,
                    process_component(*init.password, type, url_pattern::canonicalize_password));
  }
  if (init.hostname && status) {
    status = assign(result.hostname,
                    process_component(*init.hostname, type, url_pattern::canonicalize_hostname));
  }
  const std::string protocol = result.protocol.value_or("");
  if (init.port && status) {
    status = assign(result.port, type == InitType::pattern
                                     ? url_pattern::Canonical(*init.port)
                                     : url_pattern::canonicalize_port(*init.port, protocol));
  }
  if (init.pathname && status) {
    std::string pathname = *init.pathname;
    if (base && !base->opaque_path && !is_absolute_pathname(pathname, type)) {
      // Relative to the base's directory.
      const std::string base_path = process_base_url_string(base->pathname(), type);
      if (const auto slash = base_path.rfind('/'); slash != std::string::npos) {
        pathname = base_path.substr(0, slash + 1) + pathname;
      }
    }
    const auto canonicalize = protocol.empty() || is_special_scheme(protocol)
                                  ? url_pattern::canonicalize_pathname
                                  : url_pattern::canonicalize_opaque_pathname;
    status = assign(result.pathname, process_component(pathname, type, canonicalize));
  }
  if (init.search && status) {
    status = assign(result.search, process_component(without_prefix(*init.search, '?'), type,
                                                     url_pattern::canonicalize_search));
  }
  if (init.hash && status) {
    status = assign(result.hash, process_component(without_prefix(*init.hash, '#'), type,
                                                   url_pattern::canonicalize_hash));
  }
  if (!status) return std::unexpected(status.error());
  return result;
}

bool hostname_pattern_is_ipv6(std::string_view input) {
  if (input.size() < 2) return false;
  return input[0] == '[' || ((input[0] == '{' || input[0] == '\\') && input[1] == '[');
}

UrlPatternComponentResult component_result(const Component& component, std::string_view input,
                                           const GroupValues& values) {
  UrlPatternComponentResult result{.input = std::string(input), .groups = {}};
  const auto& names = component.group_names();
  for (std::size_t i = 0; i < names.size(); ++i) {
    result.groups[names[i]] =
        values[i] ? std::optional<std::string>(std::string(*values[i])) : std::nullopt;
  }
  return result;
}

MatchInput url_components(const Url& url) {
  return MatchInput{.protocol = url.scheme,
                    .username = url.user,
                    .password = url.pass,
                    .hostname = url.host_serialized.value_or(""),
                    .port = url.port(),
                    .pathname = url.pathname(),
                    .search = url.query.value_or(""),
                    .hash = url.fragment.value_or("")};
}

bool path_has_line_terminator(const Url& url) {
  return std::ranges::any_of(url.path, url_pattern::has_line_terminator);
}

}  // namespace

std::expected<UrlPattern, UrlError> UrlPattern::create(std::string_view input,
                                                       std::optional<std::string_view> base_url,
                                                       UrlPatternOptions options) {
  auto init = parse_constructor_string(input);
  if (!init) return std::unexpected(init.error());
  if (!base_url && !init->protocol) {
    return std::unexpected(UrlError{"a relative pattern needs a base URL"});
  }
  if (base_url) init->base_url = std::string(*base_url);
  return create(*init, options);
}

std::expected<UrlPattern, UrlError> UrlPattern::create(const UrlPatternInit& init,
                                                       UrlPatternOptions options) {
  auto processed = process_init(init, InitType::pattern, {});
  if (!processed) return std::unexpected(processed.error());
  for (auto* component :
       {&processed->protocol, &processed->username, &processed->password, &processed->hostname,
        &processed->port, &processed->pathname, &processed->search, &processed->hash}) {
    if (!*component) *component = "*";
  }
  if (const auto port = default_port(*processed->protocol);
      port && is_special_scheme(*processed->protocol) &&
      *processed->port == std::to_string(*port)) {
    processed->port = "";
  }

  using url_pattern::Options;
  std::optional<UrlError> error;
  const auto compile = [&error](const std::string& text, url_pattern::EncodingCallback encode,
                                const Options& component_options) -> std::optional<Component> {
    if (error) return std::nullopt;
    auto component = Component::compile(text, encode, component_options);
    if (!component) {
      error = component.error();
      return std::nullopt;
    }
    return std::move(*component);
  };
  auto protocol = compile(*processed->protocol, url_pattern::canonicalize_protocol,
                          url_pattern::default_options);
  auto username = compile(*processed->username, url_pattern::canonicalize_username,
                          url_pattern::default_options);
  auto password = compile(*processed->password, url_pattern::canonicalize_password,
                          url_pattern::default_options);
  auto hostname = compile(*processed->hostname,
                          hostname_pattern_is_ipv6(*processed->hostname)
                              ? url_pattern::canonicalize_ipv6_hostname
                              : url_pattern::canonicalize_hostname,
                          url_pattern::hostname_options);
  auto port = compile(*processed->port, url_pattern::canonicalize_pattern_port,
                      url_pattern::default_options);
  Options compile_options = url_pattern::default_options;
  compile_options.ignore_case = options.ignore_case;
  Options pathname_options = url_pattern::pathname_options;
  pathname_options.ignore_case = options.ignore_case;
  const bool special = protocol && url_pattern::matches_special_scheme(*protocol);
  auto pathname =
      special ? compile(*processed->pathname, url_pattern::canonicalize_pathname, pathname_options)
              : compile(*processed->pathname, url_pattern::canonicalize_opaque_pathname,
                        compile_options);
  auto search = compile(*processed->search, url_pattern::canonicalize_search, compile_options);
  auto hash = compile(*processed->hash, url_pattern::canonicalize_hash, compile_options);
  if (error) return std::unexpected(*error);

  return UrlPattern(std::make_shared<const Compiled>(Compiled{
      std::move(*protocol), std::move(*username), std::move(*password), std::move(*hostname),
      std::move(*port), std::move(*pathname), std::move(*search), std::move(*hash)}));
}

bool UrlPattern::test(const Url& url) const {
  const Compiled& c = *compiled_;
  if (!c.protocol.match(url.scheme) || !c.username.match(url.user) || !c.password.match(url.pass)) {
    return false;
  }
  if (!c.hostname.match(url.host_serialized ? std::string_view(*url.host_serialized) : "")) {
    return false;
  }
  // A port is digits only, and "*" takes any text without a line terminator: no need to
  // serialise the port or the path for it.
  if (!c.port.matches_any_line() && !c.port.match(url.port())) return false;
  if (c.pathname.matches_any_line() ? path_has_line_terminator(url)
                                    : !c.pathname.match(url.pathname())) {
    return false;
  }
  return c.search.match(url.query ? std::string_view(*url.query) : "") &&
         c.hash.match(url.fragment ? std::string_view(*url.fragment) : "");
}

namespace {

// The texts that an input gives the eight components; nullopt for an input that is no URL, or
// that cannot be canonicalised, which matches nothing.
std::expected<std::optional<MatchInput>, UrlError> match_input(const UrlPatternInput& input) {
  if (input.url) {
    if (input.init) return std::unexpected(UrlError{"give either a URL or an init record"});
    std::optional<Url> base;
    if (input.base_url) {
      auto parsed = Url::parse(*input.base_url);
      if (!parsed) return std::nullopt;
      base = std::move(*parsed);
    }
    auto url = Url::parse(*input.url, base ? &*base : nullptr);
    if (!url) return std::nullopt;
    return url_components(*url);
  }
  if (input.base_url) return std::unexpected(UrlError{"a base URL goes inside the init record"});
  const UrlPatternInit empty_components{"", "", "", "", "", "", "", "", std::nullopt};
  auto applied =
      process_init(input.init.value_or(UrlPatternInit{}), InitType::url, empty_components);
  if (!applied) return std::nullopt;
  return MatchInput{.protocol = std::move(*applied->protocol),
                    .username = std::move(*applied->username),
                    .password = std::move(*applied->password),
                    .hostname = std::move(*applied->hostname),
                    .port = std::move(*applied->port),
                    .pathname = std::move(*applied->pathname),
                    .search = std::move(*applied->search),
                    .hash = std::move(*applied->hash)};
}

// Each component with the text it matches.
std::array<std::pair<const Component*, const std::string*>, 8> with_texts(
    const UrlPattern::Compiled& c, const MatchInput& texts) {
  return {{{&c.protocol, &texts.protocol},
           {&c.username, &texts.username},
           {&c.password, &texts.password},
           {&c.hostname, &texts.hostname},
           {&c.port, &texts.port},
           {&c.pathname, &texts.pathname},
           {&c.search, &texts.search},
           {&c.hash, &texts.hash}}};
}

}  // namespace

std::expected<bool, UrlError> UrlPattern::test(const UrlPatternInput& input) const {
  auto texts = match_input(input);
  if (!texts) return std::unexpected(texts.error());
  if (!*texts) return false;
  return std::ranges::all_of(with_texts(*compiled_, **texts), [](const auto& component) {
    return component.first->match(*component.second);
  });
}

std::expected<std::optional<UrlPatternResult>, UrlError> UrlPattern::exec(
    const UrlPatternInput& input) const {
  auto texts = match_input(input);
  if (!texts) return std::unexpected(texts.error());
  if (!*texts) return std::nullopt;
  const auto components = with_texts(*compiled_, **texts);
  GroupValues values[8];
  for (std::size_t i = 0; i < 8; ++i) {
    if (!components[i].first->match(*components[i].second, &values[i])) return std::nullopt;
  }
  const auto part = [&](std::size_t i) {
    return component_result(*components[i].first, *components[i].second, values[i]);
  };
  return UrlPatternResult{part(0), part(1), part(2), part(3), part(4), part(5), part(6), part(7)};
}

const std::string& UrlPattern::protocol() const { return compiled_->protocol.pattern_string(); }
const std::string& UrlPattern::username() const { return compiled_->username.pattern_string(); }
const std::string& UrlPattern::password() const { return compiled_->password.pattern_string(); }
const std::string& UrlPattern::hostname() const { return compiled_->hostname.pattern_string(); }
const std::string& UrlPattern::port() const { return compiled_->port.pattern_string(); }
const std::string& UrlPattern::pathname() const { return compiled_->pathname.pattern_string(); }
const std::string& UrlPattern::search() const { return compiled_->search.pattern_string(); }
const std::string& UrlPattern::hash() const { return compiled_->hash.pattern_string(); }

bool UrlPattern::has_regexp_groups() const {
  const Compiled& c = *compiled_;
  return std::ranges::any_of(
      std::initializer_list<const Component*>{&c.protocol, &c.username, &c.password, &c.hostname,
                                              &c.port, &c.pathname, &c.search, &c.hash},
      [](const Component* component) { return component->has_regexp_groups(); });
}

}  // namespace shell
