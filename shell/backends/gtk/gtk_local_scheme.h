#pragma once
// The shell's own URI scheme, which serves the local content from the embedded assets.
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "shell/detail/backend.h"

namespace shell::gtk {

// The address a window loads when its options name no URL.
inline constexpr std::string_view local_index_url = "shell://localhost/index.html";

// Whether a page address belongs to the local content.
bool is_local_url(std::string_view url);

// Serves requests of the scheme from host.local_asset(path), path with its leading '/'.
void register_local_scheme(WebKitWebContext* context, detail::BackendHost& host);

}  // namespace shell::gtk
