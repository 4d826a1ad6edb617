#pragma once
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "shell/error.h"
#include "shell/geometry.h"
#include "shell/image.h"
#include "shell/menu.h"

namespace shell {

class App;

enum class MouseButton { left, right, middle };
enum class ButtonState { down, up };

struct TrayRect {
  PhysicalPosition position;
  PhysicalSize size;
};

namespace tray_event {
struct Click {
  MouseButton button = MouseButton::left;
  ButtonState state = ButtonState::up;
};
struct DoubleClick {
  MouseButton button = MouseButton::left;
};
struct Enter {};
struct Move {};
struct Leave {};
}  // namespace tray_event

struct TrayEvent {
  std::string id;
  CursorPosition position;
  TrayRect rect;
  std::variant<tray_event::Click, tray_event::DoubleClick, tray_event::Enter, tray_event::Move,
               tray_event::Leave>
      kind;
};

class TrayIcon;
using TrayEventHandler = std::function<void(const TrayIcon&, const TrayEvent&)>;

struct TrayOptions {
  std::string id;
  std::optional<Image> icon;
  std::optional<std::string> tooltip;
  std::optional<std::string> title;
  std::optional<Menu> menu;
  bool menu_on_left_click = true;
  bool menu_on_right_click = true;
  bool icon_as_template = false;
  TrayEventHandler on_event;
};

// The shell keeps every tray it built until the process ends; this is a handle to one.
class TrayIcon {
 public:
  TrayIcon(App app, std::string id);
  const std::string& id() const { return id_; }
  const App& app() const;

 private:
  std::shared_ptr<App> app_;
  std::string id_;
};

class TrayIconBuilder {
 public:
  explicit TrayIconBuilder(std::string id) { options_.id = std::move(id); }
  TrayIconBuilder& icon(Image image);
  TrayIconBuilder& tooltip(std::string text);
  TrayIconBuilder& menu(Menu menu);
  TrayIconBuilder& show_menu_on_left_click(bool on);
  TrayIconBuilder& on_tray_icon_event(TrayEventHandler handler);
  Result<TrayIcon> build(const App& app);

 private:
  TrayOptions options_;
};

}  // namespace shell
