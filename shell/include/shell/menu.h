#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/error.h"

namespace shell {

class App;

struct Accelerator {
  bool primary = false;  // Command on macOS, Control elsewhere
  bool shift = false;
  bool alt = false;
  std::string key;  // "Q", "F5", ...
  friend bool operator==(const Accelerator&, const Accelerator&) = default;
};

// "CmdOrCtrl+Q" and the like; nothing when the text does not parse.
std::optional<Accelerator> parse_accelerator(std::string_view text);

struct MenuItemData {
  enum class Kind { item, separator };
  Kind kind = Kind::item;
  std::string id;
  std::string label;
  bool enabled = true;
  std::optional<Accelerator> accelerator;
};

// Reference-counted handles; the native objects are made on the main thread.
class MenuItem {
 public:
  static Result<MenuItem> create(const App& app, std::string id, std::string label, bool enabled,
                                 std::optional<std::string_view> accelerator);
  static Result<MenuItem> separator(const App& app);
  const MenuItemData& data() const { return *data_; }

 private:
  explicit MenuItem(std::shared_ptr<const MenuItemData> d) : data_(std::move(d)) {}
  std::shared_ptr<const MenuItemData> data_;
};

class Menu {
 public:
  static Result<Menu> with_items(const App& app, std::vector<MenuItem> items);
  const std::vector<MenuItem>& items() const { return *items_; }

 private:
  explicit Menu(std::shared_ptr<const std::vector<MenuItem>> items) : items_(std::move(items)) {}
  std::shared_ptr<const std::vector<MenuItem>> items_;
};

}  // namespace shell
