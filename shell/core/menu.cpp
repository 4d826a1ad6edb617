#include "shell/menu.h"

#include <cctype>

#include "app_core.h"

namespace shell {

namespace {

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool valid_key(std::string_view key) {
  if (key.size() == 1) return std::isalnum(static_cast<unsigned char>(key[0])) != 0;
  if (key.size() >= 2 && key.size() <= 3 && key[0] == 'F') {
    int n = 0;
    for (char c : key.substr(1)) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
      n = n * 10 + (c - '0');
    }
    return n >= 1 && n <= 24;
  }
  static constexpr std::string_view named[] = {"SPACE", "ENTER", "TAB",    "ESCAPE", "BACKSPACE",
                                               "DELETE", "HOME", "END",    "PAGEUP", "PAGEDOWN",
                                               "UP",    "DOWN",  "LEFT",   "RIGHT"};
  for (auto name : named) {
    if (key == name) return true;
  }
  return false;
}

}  // namespace

std::optional<Accelerator> parse_accelerator(std::string_view text) {
  Accelerator accelerator;
  std::size_t start = 0;
  while (true) {
    auto plus = text.find('+', start);
    auto token = upper(text.substr(start, plus == std::string_view::npos ? plus : plus - start));
    if (plus == std::string_view::npos) {
      if (token.empty() || !valid_key(token)) return std::nullopt;
      accelerator.key = token;
      return accelerator;
    }
    if (token == "CMDORCTRL" || token == "COMMANDORCONTROL" || token == "CMD" ||
        token == "COMMAND" || token == "CTRL" || token == "CONTROL" || token == "SUPER") {
      accelerator.primary = true;
    } else if (token == "SHIFT") {
      accelerator.shift = true;
    } else if (token == "ALT" || token == "OPTION") {
      accelerator.alt = true;
    } else {
      return std::nullopt;
    }
    start = plus + 1;
  }
}

Result<MenuItem> MenuItem::create(const App& app, std::string id, std::string label,
                                  bool enabled, std::optional<std::string_view> accelerator) {
  auto data = std::make_shared<MenuItemData>();
  data->id = std::move(id);
  data->label = std::move(label);
  data->enabled = enabled;
  if (accelerator) data->accelerator = parse_accelerator(*accelerator);
  auto core = app.core();
  auto made = core->on_main<void>([core, data] { return core->backend->create_menu_item(*data); });
  if (!made) return std::unexpected(made.error());
  return MenuItem(std::move(data));
}

Result<MenuItem> MenuItem::separator(const App& app) {
  auto data = std::make_shared<MenuItemData>();
  data->kind = MenuItemData::Kind::separator;
  auto core = app.core();
  auto made = core->on_main<void>([core, data] { return core->backend->create_menu_item(*data); });
  if (!made) return std::unexpected(made.error());
  return MenuItem(std::move(data));
}

Result<Menu> Menu::with_items(const App& app, std::vector<MenuItem> items) {
  Menu menu(std::make_shared<const std::vector<MenuItem>>(std::move(items)));
  auto core = app.core();
  auto made = core->on_main<void>([core, menu] { return core->backend->create_menu(menu); });
  if (!made) return std::unexpected(made.error());
  return menu;
}

}  // namespace shell
