#include "web_app.h"

#include <cstdlib>

#include "shell/args.h"
#include "shell/async.h"
#include "shell/os.h"
#include "web_app_origin.h"

namespace quillory {

namespace {

bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    std::uint32_t cp = length == 1 ? c : c & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next >> 6) != 0x2) return false;
      cp = (cp << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static constexpr std::uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < minimum[length] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
    i += length;
  }
  return true;
}

std::string page_path(std::string_view hash) {
  if (hash.starts_with('#')) return "/" + std::string(hash);
  if (hash.starts_with('/')) return std::string(hash);
  return "/#today";
}

}  // namespace

std::string web_app_base_url() {
  const char* value = std::getenv("QUILLORY_URL");
  std::string base = value && valid_utf8(value) ? std::string(value) : std::string(web_app_origin);
  while (base.ends_with('/')) base.pop_back();
  return base;
}

void open_web_app(const shell::App& app, std::string_view hash) {
  auto path = page_path(hash);
  if (auto main = app.get_webview_window("main")) (void)main->destroy();
  open_url_in_browser(web_app_base_url() + path);
}

void open_url_in_browser(std::string_view url) { shell::os::open_url(url); }

void open_main(shell::Invoke call) {
  shell::spawn([call = std::move(call)] {
    auto app = call.window.app();
    auto hash = shell::arg_string(call, "hash");
    if (!hash) return call.responder.reject(hash.error().message);
    open_web_app(app, *hash);
    call.responder.resolve(nullptr);
  });
}

}  // namespace quillory
