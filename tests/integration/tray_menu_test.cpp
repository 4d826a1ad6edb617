// The tray icon, the widget's popup menu and what their items do, on the headless desktop.
#include "widget/tray_menu.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "program_test.h"
#include "widget/tray_image.h"

namespace quillory::testing {
namespace {

using shell::Json;
using shell::MenuItemData;
using shell::headless::Desktop;

const Json null_reply = {{"ok", nullptr}};

struct Item {
  std::string id;  // "-" for a separator
  std::string label;
  bool enabled = true;
  std::optional<shell::Accelerator> accelerator;
  friend bool operator==(const Item&, const Item&) = default;
};

std::ostream& operator<<(std::ostream& out, const Item& item) {
  out << item.id << " \"" << item.label << "\"" << (item.enabled ? "" : " disabled");
  if (item.accelerator) out << " [" << item.accelerator->key << "]";
  return out;
}

std::vector<Item> items_of(const std::vector<MenuItemData>& items) {
  std::vector<Item> out;
  for (const auto& item : items) {
    if (item.kind == MenuItemData::Kind::separator) {
      out.push_back({"-", "", true, std::nullopt});
    } else {
      out.push_back({item.id, item.label, item.enabled, item.accelerator});
    }
  }
  return out;
}

std::vector<MenuItemData> tray_menu_items(const shell::TrayOptions& tray) {
  std::vector<MenuItemData> items;
  for (const auto& item : tray.menu->items()) items.push_back(item.data());
  return items;
}

const Item separator{"-", "", true, std::nullopt};
const Item version{"version", "Quillory 0.1.6", false, std::nullopt};
const shell::Accelerator ctrl_q{true, false, false, "Q"};

struct TrayAndMenus : ProgramTest {
  bool widget_visible() { return desktop().window("widget")->visible; }

  // widget_menu from `label`, with `choice` clicked in the popup (nothing: dismissed).
  Json widget_menu(std::optional<std::string> choice = std::nullopt,
                   const std::string& label = "widget") {
    desktop().popup_answer = [choice](const shell::headless::PopupRecord&) { return choice; };
    return harness->call(label, "widget_menu");
  }
};

TEST_F(TrayAndMenus, TrayIsBuiltWithItsImageTooltipMenuAndSettings) {
  start();
  auto trays = desktop().trays();
  ASSERT_EQ(trays.size(), 1u);
  const auto& tray = trays.front();
  EXPECT_EQ(tray.id, "tray");
  EXPECT_EQ(tray.tooltip, "Quillory");
  EXPECT_FALSE(tray.title.has_value());
  EXPECT_TRUE(tray.menu_on_left_click);
  EXPECT_TRUE(tray.menu_on_right_click);
  EXPECT_FALSE(tray.icon_as_template);
  EXPECT_TRUE(static_cast<bool>(tray.on_event));
  ASSERT_TRUE(tray.icon.has_value());
  EXPECT_EQ(tray.icon->width, 44u);
  EXPECT_EQ(tray.icon->height, 44u);
  EXPECT_EQ(tray.icon->rgba.size(), 44u * 44u * 4u);
  ASSERT_TRUE(tray.menu.has_value());
  EXPECT_EQ(items_of(tray_menu_items(tray)),
            (std::vector<Item>{version,
                               separator,
                               {"toggle", "Show / Hide", true, std::nullopt},
                               {"open", "Open Quillory in browser", true, std::nullopt},
                               separator,
                               {"quit", "Quit Quillory", true, std::nullopt}}));
  EXPECT_EQ(version.label, "Quillory " + app().package_info().version.to_string());
}

TEST_F(TrayAndMenus, TrayImageIsAMostlyPinkRoundedSquareWithDarkDetailOnATransparentGround) {
  auto image = shell::Image::from_png(tray_image_png());
  ASSERT_TRUE(image.has_value()) << image.error().message;
  ASSERT_EQ(image->width, 44u);
  ASSERT_EQ(image->height, 44u);
  auto at = [&](std::uint32_t x, std::uint32_t y) { return &image->rgba[(y * 44 + x) * 4]; };
  // Rounded: the corners are transparent, the middle of each edge is not.
  for (auto [x, y] : {std::pair{0u, 0u}, {43u, 0u}, {0u, 43u}, {43u, 43u}, {3u, 3u}}) {
    EXPECT_EQ(at(x, y)[3], 0) << x << "," << y;
  }
  for (auto [x, y] : {std::pair{2u, 22u}, {22u, 2u}, {41u, 22u}, {22u, 41u}}) {
    EXPECT_EQ(at(x, y)[3], 255) << x << "," << y;
  }
  int pink = 0, dark = 0, opaque = 0;
  for (std::uint32_t y = 0; y < 44; ++y) {
    for (std::uint32_t x = 0; x < 44; ++x) {
      const auto* p = at(x, y);
      if (p[3] != 255) continue;
      ++opaque;
      if (p[0] > 200 && p[1] < 140 && p[2] > 110 && p[2] < 200) ++pink;
      if (p[0] < 80 && p[1] < 80 && p[2] < 80) ++dark;
    }
  }
  EXPECT_GT(pink, opaque / 2);
  EXPECT_GT(dark, 44);
}

TEST_F(TrayAndMenus, EachFailingTrayStepEndsTheSetupStep) {
  for (const char* operation :
       {"create_menu_item:toggle", "create_menu_item:open", "create_menu_item:quit",
        "create_menu_item:version", "create_separator", "create_menu", "create_tray"}) {
    SCOPED_TRACE(operation);
    harness.reset();  // before the next one takes over HOME
    harness = std::make_unique<ProgramHarness>([operation](Desktop& desktop) {
      standard_desktop(desktop);
      desktop.fail(operation);
    });
    ASSERT_TRUE(harness->start());
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(harness->finish(), 101);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              std::string("Failed to setup app: injected ") + operation + " failure\n");
    EXPECT_TRUE(desktop().trays().empty());
    // The steps before the tray ran.
    EXPECT_TRUE(desktop().window("widget").has_value());
    EXPECT_EQ(harness->log_texts(), (std::vector<std::string>{"start 0.1.6"}));
  }
}

TEST_F(TrayAndMenus, WidgetMenuPopsUpOverTheCallingWindowWithItsItemsInOrder) {
  start();
  open_main_window();
  EXPECT_EQ(widget_menu(), null_reply);
  EXPECT_EQ(widget_menu(std::nullopt, "main"), null_reply);
  auto popups = desktop().popups();
  ASSERT_EQ(popups.size(), 2u);
  EXPECT_EQ(popups[0].window, "widget");
  EXPECT_EQ(popups[1].window, "main");
  auto expected = std::vector<Item>{version,
                                    separator,
                                    {"open", "Open Quillory in browser", true, std::nullopt},
                                    {"toggle", "Hide widget", true, std::nullopt},
                                    separator,
                                    {"quit", "Quit Quillory", true, ctrl_q}};
  EXPECT_EQ(items_of(popups[0].items), expected);
  EXPECT_EQ(items_of(popups[1].items), expected);
  // Dismissing the menu does nothing.
  EXPECT_TRUE(widget_visible());
  EXPECT_FALSE(desktop().quit_requested());
}

TEST_F(TrayAndMenus, AFailingPopupStepIsTheReplyAndShowsNothing) {
  start();
  for (const char* operation :
       {"create_menu_item:open", "create_menu_item:toggle", "create_separator",
        "create_menu_item:quit", "create_menu_item:version", "create_menu", "popup_menu"}) {
    SCOPED_TRACE(operation);
    desktop().fail(operation, std::string("cannot ") + operation);
    EXPECT_EQ(widget_menu("quit"), (Json{{"err", std::string("cannot ") + operation}}));
    desktop().heal(operation);
    EXPECT_TRUE(desktop().popups().empty());
  }
  EXPECT_FALSE(desktop().quit_requested());
}

TEST_F(TrayAndMenus, PopupItemsActThroughTheMenuHandler) {
  start();
  open_main_window();
  EXPECT_EQ(widget_menu("toggle"), null_reply);
  EXPECT_FALSE(widget_visible());
  EXPECT_EQ(widget_menu("toggle"), null_reply);
  EXPECT_TRUE(widget_visible()) << "\"Hide widget\" toggles";

  EXPECT_EQ(widget_menu("version"), null_reply);
  EXPECT_EQ(widget_menu("open"), null_reply);
  EXPECT_EQ(browser.wait_for(1), (std::vector<std::string>{std::string(base_url) + "/#today"}));
  EXPECT_FALSE(desktop().window("main").has_value()) << "open destroys main";

  desktop().user_move("widget", {11, 22});
  std::filesystem::remove(harness->state_file());
  EXPECT_EQ(widget_menu("quit"), null_reply);
  EXPECT_EQ(harness->finish(), 0);
  std::ifstream in(harness->state_file());
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(Json::parse(text.str())["widget"], (Json{{"x", 11}, {"y", 22}}));
}

TEST_F(TrayAndMenus, MenuHandlerKnowsOnlyTheExactIds) {
  start();
  for (const char* id : {"version", "Toggle", "toggle ", "Open", "open ", "QUIT", "", "show"}) {
    handle_menu_event(app(), shell::MenuEvent{id});
  }
  harness->pump();
  EXPECT_TRUE(widget_visible());
  EXPECT_FALSE(desktop().quit_requested());

  handle_menu_event(app(), shell::MenuEvent{"toggle"});
  EXPECT_FALSE(widget_visible());
  handle_menu_event(app(), shell::MenuEvent{"toggle"});
  EXPECT_TRUE(widget_visible()) << "the tray's \"Show / Hide\" shows a hidden widget";
  // Had one of the other ids opened the browser, it would be recorded before this one.
  handle_menu_event(app(), shell::MenuEvent{"open"});
  EXPECT_EQ(browser.wait_for(1), (std::vector<std::string>{std::string(base_url) + "/#today"}));
}

TEST_F(TrayAndMenus, ToggleShowsTheWidgetWhenItsVisibilityCannotBeRead) {
  start();
  ASSERT_TRUE(app().get_webview_window("widget")->hide());
  desktop().fail("is_visible");
  toggle_widget(app());
  EXPECT_TRUE(widget_visible());
  toggle_widget(app());
  EXPECT_TRUE(widget_visible());
  desktop().heal("is_visible");

  desktop().fail("hide");
  toggle_widget(app());
  EXPECT_TRUE(widget_visible());
  desktop().heal("hide");

  ASSERT_TRUE(app().get_webview_window("widget")->destroy());
  toggle_widget(app());
  EXPECT_FALSE(desktop().window("widget").has_value());
}

TEST_F(TrayAndMenus, OnlyALeftDoubleClickOnTheTrayOpensToday) {
  start();
  open_main_window();
  using namespace shell::tray_event;
  using shell::ButtonState;
  using shell::MouseButton;
  auto event = [](auto kind, std::string id = "tray") {
    return shell::TrayEvent{std::move(id), {5, 5}, {{0, 0}, {22, 22}}, kind};
  };
  for (const auto& ignored : {
           event(Click{MouseButton::left, ButtonState::down}),
           event(Click{MouseButton::left, ButtonState::up}),
           event(Click{MouseButton::right, ButtonState::down}),
           event(Click{MouseButton::middle, ButtonState::up}),
           event(DoubleClick{MouseButton::right}),
           event(DoubleClick{MouseButton::middle}),
           event(Enter{}),
           event(Move{}),
           event(Leave{}),
       }) {
    desktop().click_tray(ignored);
  }
  EXPECT_TRUE(desktop().window("main").has_value());
  desktop().click_tray(event(DoubleClick{MouseButton::left}));
  // Had an ignored event opened the browser, it would have been recorded first.
  EXPECT_EQ(browser.wait_for(1), (std::vector<std::string>{std::string(base_url) + "/#today"}));
  EXPECT_FALSE(desktop().window("main").has_value());
  EXPECT_TRUE(widget_visible());
}

}  // namespace
}  // namespace quillory::testing
