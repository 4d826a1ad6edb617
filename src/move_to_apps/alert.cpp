#include "alert.h"

#include <algorithm>
#include <iterator>

namespace quillory {

AlertText split_alert_text(std::string_view text) {
  auto feed = text.find('\n');
  if (feed == std::string_view::npos) return {std::string(text), {}};
  return {std::string(text.substr(0, feed)), std::string(text.substr(feed + 1))};
}

std::string ns_string(std::string_view text) {
  std::string copy(text);
  std::erase(copy, '\0');
  return copy;
}

shell::Result<std::int64_t> show_alert(const shell::App& app, std::string_view text,
                                       const std::vector<std::string_view>& buttons) {
  auto parts = split_alert_text(text);
  std::vector<std::string> titles;
  titles.reserve(buttons.size());
  std::ranges::transform(buttons, std::back_inserter(titles), ns_string);
  auto pressed =
      app.show_alert(ns_string(parts.message), ns_string(parts.informative), std::move(titles));
  if (!pressed) return std::unexpected(pressed.error());
  return *pressed;
}

void show_move_error(const shell::App& app, std::string_view error_text) {
  (void)show_alert(app, error_text, {"OK"});
}

}  // namespace quillory
