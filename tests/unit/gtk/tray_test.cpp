// The tray icon as a StatusNotifier host sees it: a small StatusNotifierWatcher on the test's
// own session bus takes the icon's registration, then reads the item and clicks its menu.
#include <gio/gio.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "desktop_fixture.h"
#include "gobject_ptr.h"

namespace shell::gtk::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* watcher_xml = R"xml(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)xml";

using GVariantPtr = std::unique_ptr<GVariant, Releaser<g_variant_unref>>;

// Where a registered item lives on the bus.
struct Item {
  std::string bus_name;
  std::string path;
};

class Watcher {
 public:
  explicit Watcher(GDBusConnection* bus) : bus_(bus) {
    GError* error = nullptr;
    info_ = g_dbus_node_info_new_for_xml(watcher_xml, &error);
    static const GDBusInterfaceVTable vtable{on_call, on_get_property, nullptr, {}};
    registration_ = g_dbus_connection_register_object(
        bus, "/StatusNotifierWatcher", info_->interfaces[0], &vtable, this, nullptr, &error);
    owner_ = g_bus_own_name_on_connection(bus, "org.kde.StatusNotifierWatcher",
                                          G_BUS_NAME_OWNER_FLAGS_NONE, on_acquired, nullptr, this,
                                          nullptr);
  }
  ~Watcher() {
    g_bus_unown_name(owner_);
    g_dbus_connection_unregister_object(bus_, registration_);
    g_dbus_node_info_unref(info_);
  }
  bool acquired = false;
  std::vector<Item> items;

 private:
  static void on_acquired(GDBusConnection*, const char*, gpointer self) {
    static_cast<Watcher*>(self)->acquired = true;
  }
  static void on_call(GDBusConnection*, const char* sender, const char*, const char*,
                      const char* method, GVariant* parameters, GDBusMethodInvocation* call,
                      gpointer data) {
    auto& self = *static_cast<Watcher*>(data);
    if (std::string(method) == "RegisterStatusNotifierItem") {
      const char* service = nullptr;
      g_variant_get(parameters, "(&s)", &service);
      // The argument is the item's object path, or a bus name with the default path.
      if (service[0] == '/') {
        self.items.push_back({sender, service});
      } else {
        self.items.push_back({service, "/StatusNotifierItem"});
      }
    }
    g_dbus_method_invocation_return_value(call, nullptr);
  }
  static GVariant* on_get_property(GDBusConnection*, const char*, const char*, const char*,
                                   const char* name, GError**, gpointer) {
    const std::string property = name;
    if (property == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
    if (property == "ProtocolVersion") return g_variant_new_int32(0);
    return g_variant_new_strv(nullptr, 0);
  }

  GDBusConnection* bus_;
  GDBusNodeInfo* info_ = nullptr;
  guint registration_ = 0;
  guint owner_ = 0;
};

// A call on the bus, answered while the main loop runs (the item lives in this process).
GVariantPtr call(GDBusConnection* bus, const Item& item, const char* interface, const char* method,
                 GVariant* parameters) {
  struct Answer {
    bool done = false;
    GVariant* value = nullptr;
    std::string error;
  } answer;
  g_dbus_connection_call(
      bus, item.bus_name.c_str(), item.path.c_str(), interface, method, parameters, nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto& out = *static_cast<Answer*>(data);
        GError* error = nullptr;
        out.value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (error) {
          out.error = error->message;
          g_error_free(error);
        }
        out.done = true;
      },
      &answer);
  pump_until([&] { return answer.done; });
  EXPECT_TRUE(answer.error.empty()) << method << ": " << answer.error;
  return GVariantPtr(answer.value);
}

std::string text_of(GVariant* properties, const char* key) {
  const char* value = nullptr;
  return g_variant_lookup(properties, key, "&s", &value) ? value : "";
}

// The dbusmenu id of the item with the label, searched through the layout (ia{sv}av).
std::optional<int> menu_item_id(GVariant* layout, const std::string& label) {
  gint32 id = 0;
  GVariant* properties = nullptr;
  GVariant* children = nullptr;
  g_variant_get(layout, "(i@a{sv}@av)", &id, &properties, &children);
  GVariantPtr owned_properties(properties);
  GVariantPtr owned_children(children);
  if (text_of(properties, "label") == label) return id;
  for (gsize index = 0; index < g_variant_n_children(children); ++index) {
    GVariantPtr boxed(g_variant_get_child_value(children, index));
    GVariantPtr child(g_variant_get_variant(boxed.get()));
    if (auto found = menu_item_id(child.get(), label)) return found;
  }
  return std::nullopt;
}

Image tray_image() {
  Image image{44, 44, {}};
  for (std::uint32_t y = 0; y < 44; ++y) {
    for (std::uint32_t x = 0; x < 44; ++x) {
      const auto alpha = static_cast<std::uint8_t>((x + y) % 3 == 0 ? 0 : 40 + x * 4);
      image.rgba.insert(image.rgba.end(), {static_cast<std::uint8_t>(230 - y),
                                           static_cast<std::uint8_t>(x * 3), 150, alpha});
    }
  }
  return image;
}

Menu tray_menu() {
  auto item = [](std::string id, std::string label, bool enabled = true) {
    return *MenuItem::create(menu_app(), std::move(id), std::move(label), enabled, std::nullopt);
  };
  return *Menu::with_items(
      menu_app(), {item("version", "Quillory 0.1.6", false), *MenuItem::separator(menu_app()),
                   item("toggle", "Show / Hide"), item("open", "Open Quillory in browser"),
                   *MenuItem::separator(menu_app()), item("quit", "Quit Quillory")});
}

class TrayTest : public DesktopTest {};

TEST_F(TrayTest, IconRegistersWithItsImageTitleAndAMenuThatActs) {
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
    GTEST_SKIP() << "SKIPPED: needs a D-Bus session bus (dbus-run-session)";
  }
  auto bus = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  ASSERT_TRUE(bus);
  std::optional<Watcher> host_side(std::in_place, bus.get());
  auto& watcher = *host_side;
  ASSERT_TRUE(pump_until([&] { return watcher.acquired; }));

  TrayOptions options;
  options.id = "tray";
  options.icon = tray_image();
  options.tooltip = "Quillory";
  options.menu = tray_menu();
  ASSERT_TRUE(backend().create_tray(options));
  EXPECT_FALSE(backend().create_tray(options).has_value()) << "a second tray of the same id";
  ASSERT_TRUE(pump_until([&] { return !watcher.items.empty(); }));
  const Item item = watcher.items.front();

  auto all = call(bus.get(), item, "org.freedesktop.DBus.Properties", "GetAll",
                  g_variant_new("(s)", "org.kde.StatusNotifierItem"));
  ASSERT_TRUE(all);
  GVariantPtr properties(g_variant_get_child_value(all.get(), 0));
  EXPECT_EQ(text_of(properties.get(), "Id"), "tray");
  EXPECT_EQ(text_of(properties.get(), "Title"), "Quillory");
  EXPECT_EQ(text_of(properties.get(), "Status"), "Active");

  // The image is written as a PNG that AppIndicator loads by name from its theme path.
  const auto icon_file = text_of(properties.get(), "IconThemePath") + "/" +
                         text_of(properties.get(), "IconName") + ".png";
  auto pixbuf = adopt(gdk_pixbuf_new_from_file(icon_file.c_str(), nullptr));
  ASSERT_TRUE(pixbuf) << icon_file;
  ASSERT_EQ(gdk_pixbuf_get_width(pixbuf.get()), 44);
  ASSERT_EQ(gdk_pixbuf_get_height(pixbuf.get()), 44);
  ASSERT_TRUE(gdk_pixbuf_get_has_alpha(pixbuf.get()));
  const auto expected = tray_image();
  const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf.get());
  int differing = 0;
  for (int y = 0; y < 44; ++y) {
    for (int x = 0; x < 44 * 4; ++x) {
      differing +=
          pixels[y * stride + x] != expected.rgba[static_cast<std::size_t>(y * 44 * 4 + x)];
    }
  }
  EXPECT_EQ(differing, 0);
  // Where no StatusNotifier host runs, the fallback status icon finds it in GTK's icon theme.
  auto found = adopt(gtk_icon_theme_lookup_icon(gtk_icon_theme_get_default(),
                                                text_of(properties.get(), "IconName").c_str(), 22,
                                                GtkIconLookupFlags{}));
  EXPECT_TRUE(found);

  // The host opens the menu and the user clicks "Show / Hide".
  const char* menu_path = nullptr;
  ASSERT_TRUE(g_variant_lookup(properties.get(), "Menu", "&o", &menu_path));
  const Item menu{item.bus_name, menu_path};
  auto layout = call(bus.get(), menu, "com.canonical.dbusmenu", "GetLayout",
                     g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  ASSERT_TRUE(layout);
  GVariantPtr root(g_variant_get_child_value(layout.get(), 1));
  EXPECT_TRUE(menu_item_id(root.get(), "Quillory 0.1.6").has_value());
  const auto toggle = menu_item_id(root.get(), "Show / Hide");
  ASSERT_TRUE(toggle.has_value());
  call(bus.get(), menu, "com.canonical.dbusmenu", "Event",
       g_variant_new("(isvu)", *toggle, "clicked", g_variant_new_int32(0), 0u));
  ASSERT_TRUE(pump_until([&] { return !host().menu_events.empty(); }));
  pump_for(100ms);
  EXPECT_EQ(host().menu_events, std::vector<std::string>{"toggle"});
  // AppIndicator reports no clicks on the icon itself.
  EXPECT_EQ(host().tray_events, 0);

  // The host goes away (a panel restarts): AppIndicator falls back to the status icon, and
  // the process lives on. (A sanitizer build catches AppIndicator reading past the icon
  // theme's search path there.)
  host_side.reset();
  pump_for(1s);
}

}  // namespace
}  // namespace shell::gtk::testing
