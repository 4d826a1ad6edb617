#include "gtk_local_scheme.h"

#include "gobject_ptr.h"

namespace shell::gtk {
namespace {

constexpr const char* scheme = "shell";

void serve(WebKitURISchemeRequest* request, gpointer data) {
  auto& host = *static_cast<detail::BackendHost*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::string asset_path = path && *path ? path : "/";
  auto asset = host.local_asset(asset_path);
  if (!asset) {
    GErrorPtr error(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no local content at %s",
                                asset_path.c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  GBytesPtr bytes(g_bytes_new(asset->data(), asset->size()));
  auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  GCharPtr content_type(
      g_content_type_guess(asset_path.c_str(), asset->data(), asset->size(), nullptr));
  GCharPtr mime_type(g_content_type_get_mime_type(content_type.get()));
  webkit_uri_scheme_request_finish(request, stream.get(), static_cast<gint64>(asset->size()),
                                   mime_type.get());
}

}  // namespace

bool is_local_url(std::string_view url) {
  // Interned by GLib, in lower case.
  const char* url_scheme = g_uri_peek_scheme(std::string(url).c_str());
  return url_scheme && std::string_view(url_scheme) == scheme;
}

void register_local_scheme(WebKitWebContext* context, detail::BackendHost& host) {
  webkit_web_context_register_uri_scheme(context, scheme, serve, &host, nullptr);
  // A secure context like the remote application's HTTPS pages.
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), scheme);
}

}  // namespace shell::gtk
