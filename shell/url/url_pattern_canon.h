#pragma once
// Canonicalisation of URL component texts for URL patterns, done by the URL parser on a dummy
// URL ("https://dummy.invalid/").

#include <expected>
#include <string>
#include <string_view>

#include "shell/url.h"

namespace shell::url_pattern {

using Canonical = std::expected<std::string, UrlError>;

Canonical canonicalize_protocol(std::string_view value);
Canonical canonicalize_username(std::string_view value);
Canonical canonicalize_password(std::string_view value);
Canonical canonicalize_hostname(std::string_view value);
Canonical canonicalize_ipv6_hostname(std::string_view value);
// `protocol` is the scheme whose default port becomes the empty port; empty for none.
Canonical canonicalize_port(std::string_view value, std::string_view protocol);
Canonical canonicalize_pattern_port(std::string_view value);  // no protocol
Canonical canonicalize_pathname(std::string_view value);
Canonical canonicalize_opaque_pathname(std::string_view value);
Canonical canonicalize_search(std::string_view value);
Canonical canonicalize_hash(std::string_view value);

}  // namespace shell::url_pattern
