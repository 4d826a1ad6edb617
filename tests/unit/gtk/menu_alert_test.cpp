// Native menus and the alert, driven with the keyboard as a user would.
#include <optional>
#include <vector>

#include "desktop_fixture.h"
#include "gobject_ptr.h"
#include "gtk_menu.h"
#include "gtk_text.h"

namespace shell::gtk::testing {
namespace {

using namespace std::chrono_literals;

MenuItem item(std::string id, std::string label, bool enabled = true,
              std::optional<std::string_view> accelerator = std::nullopt) {
  return *MenuItem::create(menu_app(), std::move(id), std::move(label), enabled, accelerator);
}

// The widget's popup menu, with an underscore that must not turn into a mnemonic.
Menu widget_menu() {
  return *Menu::with_items(
      menu_app(),
      {item("version", "Quillory 1.2.0-beta.1+7", false), *MenuItem::separator(menu_app()),
       item("open", "Open_Quillory in browser"), item("toggle", "Show / Hide"),
       *MenuItem::separator(menu_app()), item("quit", "Quit Quillory", true, "CmdOrCtrl+Q")});
}

std::vector<GtkWidget*> children(GtkWidget* container) {
  std::vector<GtkWidget*> found;
  GList* list = gtk_container_get_children(GTK_CONTAINER(container));
  for (GList* entry = list; entry; entry = entry->next) {
    found.push_back(GTK_WIDGET(entry->data));
  }
  g_list_free(list);
  return found;
}

// The visible GTK toplevel holding a widget of the type, if one is on screen.
GtkWidget* shown(GType type) {
  GtkWidget* found = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* entry = toplevels; entry; entry = entry->next) {
    auto* window = GTK_WIDGET(entry->data);
    if (!gtk_widget_get_mapped(window)) continue;
    if (G_TYPE_CHECK_INSTANCE_TYPE(window, type)) found = window;
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
    if (child && G_TYPE_CHECK_INSTANCE_TYPE(child, type)) found = child;
  }
  g_list_free(toplevels);
  return found;
}

// Runs `act` from the main loop once a widget of the type is on screen, while the backend
// call under test holds the thread in its modal loop.
void when_shown(GType type, std::function<void(GtkWidget*)> act) {
  struct Pending {
    GType type;
    std::function<void(GtkWidget*)> act;
    int ticks = 0;
  };
  auto* pending = new Pending{type, std::move(act)};
  g_timeout_add(
      20,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<Pending*>(data);
        GtkWidget* widget = shown(self->type);
        // A few ticks more, so that the grab is taken before the keys are sent.
        if (!widget || ++self->ticks < 5) return G_SOURCE_CONTINUE;
        self->act(widget);
        delete self;
        return G_SOURCE_REMOVE;
      },
      pending);
}

TEST(GtkText, LeavesOutNulCharactersAndRepairsUtf8) {
  EXPECT_EQ(gtk_text(std::string("O\0K", 3)), "OK");
  EXPECT_EQ(gtk_text("Show / Hide"), "Show / Hide");
  EXPECT_EQ(gtk_text("caf\xc3\xa9"), "caf\xc3\xa9");
  EXPECT_EQ(gtk_text("bad \xff byte"), "bad \xef\xbf\xbd byte");
}

class MenuTest : public DesktopTest {};

TEST_F(MenuTest, MenuShowsItsItemsAsGiven) {
  std::vector<std::string> activated;
  ToplevelPtr menu =
      build_menu(widget_menu(), [&](const std::string& id) { activated.push_back(id); });
  const auto items = children(menu.get());
  ASSERT_EQ(items.size(), 6u);
  EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(items[0])), "Quillory 1.2.0-beta.1+7");
  EXPECT_FALSE(gtk_widget_get_sensitive(items[0]));
  EXPECT_TRUE(GTK_IS_SEPARATOR_MENU_ITEM(items[1]));
  EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(items[2])), "Open_Quillory in browser");
  EXPECT_FALSE(gtk_menu_item_get_use_underline(GTK_MENU_ITEM(items[2])));
  EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(items[3])), "Show / Hide");
  EXPECT_TRUE(GTK_IS_SEPARATOR_MENU_ITEM(items[4]));

  guint key = 0;
  GdkModifierType modifiers{};
  gtk_accel_label_get_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(items[5]))), &key,
                            &modifiers);
  EXPECT_EQ(key, GDK_KEY_q);
  EXPECT_EQ(modifiers, GDK_CONTROL_MASK);
  gtk_accel_label_get_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(items[3]))), &key,
                            &modifiers);
  EXPECT_EQ(key, 0u);

  gtk_menu_item_activate(GTK_MENU_ITEM(items[3]));
  EXPECT_EQ(activated, std::vector<std::string>{"toggle"});
}

TEST_F(MenuTest, PopupOpensAtThePointerAndReturnsWithTheChoiceOnce) {
  const auto id = open(widget_options());
  wait_ready(id);
  const int scale = expected_scale();
  run_command("xdotool mousemove --sync " + std::to_string(300 * scale) + " " +
              std::to_string(200 * scale));
  std::optional<GdkPoint> menu_at;
  when_shown(GTK_TYPE_MENU, [&](GtkWidget* menu) {
    GdkPoint origin{};
    gdk_window_get_origin(gtk_widget_get_window(gtk_widget_get_toplevel(menu)), &origin.x,
                          &origin.y);
    menu_at = origin;
    // The disabled version line is skipped: Down, Down is the second enabled item.
    run_command("xdotool key Down Down Return");
  });
  ASSERT_TRUE(backend().popup_menu(id, widget_menu()));
  // Modal: the choice is known when the call returns.
  EXPECT_EQ(host().menu_events, std::vector<std::string>{"toggle"});
  ASSERT_TRUE(menu_at.has_value());
  EXPECT_NEAR(menu_at->x, 300, 8);
  EXPECT_NEAR(menu_at->y, 200, 8);
  pump_for(200ms);
  EXPECT_EQ(host().menu_events, std::vector<std::string>{"toggle"});
  EXPECT_EQ(shown(GTK_TYPE_MENU), nullptr);
}

TEST_F(MenuTest, ShownAcceleratorChoosesItsItemInTheOpenPopup) {
  const auto id = open(widget_options());
  wait_ready(id);
  // A menu that ignores the key is closed a while later, so that the call returns.
  guint dismiss = 0;
  when_shown(GTK_TYPE_MENU, [&dismiss](GtkWidget*) {
    run_command("xdotool key ctrl+q");
    dismiss = g_timeout_add(
        2000,
        [](gpointer pending) -> gboolean {
          *static_cast<guint*>(pending) = 0;
          run_command("xdotool key Escape");
          return G_SOURCE_REMOVE;
        },
        &dismiss);
  });
  ASSERT_TRUE(backend().popup_menu(id, widget_menu()));
  EXPECT_NE(dismiss, 0u) << "the menu stayed open";
  if (dismiss) g_source_remove(dismiss);
  EXPECT_EQ(host().menu_events, std::vector<std::string>{"quit"});
  EXPECT_EQ(shown(GTK_TYPE_MENU), nullptr);
}

TEST_F(MenuTest, DismissedPopupChoosesNothing) {
  const auto id = open(widget_options());
  wait_ready(id);
  when_shown(GTK_TYPE_MENU, [](GtkWidget*) { run_command("xdotool key Escape"); });
  ASSERT_TRUE(backend().popup_menu(id, widget_menu()));
  pump_for(200ms);
  EXPECT_TRUE(host().menu_events.empty());
  EXPECT_FALSE(backend().popup_menu(id + 1000, widget_menu()).has_value());
}

class AlertTest : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    if (!IsSkipped() && !window_manager_running()) {
      GTEST_SKIP() << "SKIPPED: the alert takes the keyboard focus from a window manager";
    }
  }
};

TEST_F(AlertTest, ShowsTheTextsAndButtonsInOrderAndAnswersTheButtonPressed) {
  const std::vector<std::string> buttons{"Move to Applications", "Not_now"};
  struct Case {
    const char* keys;
    int answer;
    const char* informative;
  };
  // Return presses the first button, the default; Escape closes the dialog, which counts as
  // the last button. An empty informative text is set all the same, so the message stays the
  // dialog's title.
  for (const auto& [keys, answer, given] :
       {Case{"Return", 0, "Opened straight from the download window."}, Case{"Escape", 1, ""},
        Case{"Tab Return", 1, "Opened straight from the download window."}}) {
    std::string text;
    std::optional<std::string> informative;
    std::vector<std::string> labels;
    std::vector<std::uint32_t> icon;
    when_shown(GTK_TYPE_MESSAGE_DIALOG, [&, keys = keys](GtkWidget* dialog) {
      icon = cardinal_property(GTK_WINDOW(dialog), "_NET_WM_ICON");
      gchar* primary = nullptr;
      gchar* secondary = nullptr;
      g_object_get(dialog, "text", &primary, "secondary-text", &secondary, nullptr);
      const GCharPtr owned_primary(primary);
      const GCharPtr owned_secondary(secondary);
      text = primary ? primary : "";
      if (secondary) informative = secondary;
      for (int index = 0; index < 2; ++index) {
        GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), index);
        labels.push_back(button ? gtk_button_get_label(GTK_BUTTON(button)) : "");
      }
      run_command(std::string("xdotool key ") + keys);
    });
    const auto pressed =
        backend().show_alert(std::string("Move Quillory\0?", 15), given, buttons);
    ASSERT_TRUE(pressed.has_value());
    EXPECT_EQ(*pressed, answer) << keys;
    EXPECT_EQ(text, "Move Quillory?");
    EXPECT_EQ(informative, std::optional<std::string>(given)) << keys;
    EXPECT_EQ(labels, buttons);
    // The default window icon, as every window without one of its own.
    ASSERT_EQ(icon.size(), 2u + 32 * 32);
    EXPECT_EQ(icon[2 + 32 + 1], fixture_icon_pixel(1, 1));
    pump_until([] { return shown(GTK_TYPE_MESSAGE_DIALOG) == nullptr; });
  }
  EXPECT_FALSE(backend().show_alert("Nothing to press", "", {}).has_value());
}

}  // namespace
}  // namespace shell::gtk::testing
