// Real windows on an X server: attributes as the window manager sees them, geometry in
// physical pixels, visibility, focus, events and the event loop.
#include <atomic>
#include <thread>

#include "desktop_fixture.h"

namespace shell::gtk::testing {
namespace {

using namespace std::chrono_literals;

class WindowTest : public DesktopTest {};

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_F(WindowTest, LoopStartsOnceAndWakesFromOtherThreadsOnTheMainThread) {
  std::atomic<bool> wakers_done{false};
  std::thread wakers;
  std::thread::id drained_on;
  host().on_loop_started = [&] {
    wakers = std::thread([&] {
      for (int i = 0; i < 200; ++i) backend().wake();
      wakers_done = true;
      backend().wake();
    });
  };
  host().on_drain = [&] {
    drained_on = std::this_thread::get_id();
    if (wakers_done) backend().quit_loop();
  };
  const int drains_before = host().drains;
  backend().run_loop();
  wakers.join();
  EXPECT_EQ(host().loop_starts, 1);
  EXPECT_EQ(drained_on, std::this_thread::get_id());
  // Wakes that come while one is pending are folded into it.
  EXPECT_GE(host().drains - drains_before, 1);
  EXPECT_LE(host().drains - drains_before, 201);
}

TEST_F(WindowTest, WidgetAttributesReachTheWindowManager) {
  const auto id = open(widget_options());
  wait_ready(id);
  const int scale = expected_scale();
  const auto xid = x11_id(id);

  const auto state = command_output("xprop -id " + xid + " _NET_WM_STATE");
  EXPECT_TRUE(contains(state, "_NET_WM_STATE_ABOVE")) << state;
  // On all workspaces: openbox keeps it as the desktop "all" (0xFFFFFFFF) and has no sticky
  // state.
  const auto desktop = command_output("xprop -id " + xid + " _NET_WM_DESKTOP");
  EXPECT_TRUE(contains(desktop, "= 4294967295")) << desktop;
  const auto hints = command_output("xprop -id " + xid + " WM_HINTS");
  EXPECT_TRUE(contains(hints, "Client accepts input or input focus: False")) << hints;
  const auto motif = command_output("xprop -id " + xid + " _MOTIF_WM_HINTS");
  EXPECT_TRUE(contains(motif, "= 0x2, 0x0, 0x0")) << motif;  // decorations: none
  const auto normal = command_output("xprop -id " + xid + " WM_NORMAL_HINTS");
  const auto size = std::to_string(340 * scale) + " by " + std::to_string(400 * scale);
  EXPECT_TRUE(contains(normal, "minimum size: " + size)) << normal;
  EXPECT_TRUE(contains(normal, "maximum size: " + size)) << normal;

  const auto info = command_output("xwininfo -id " + xid);
  EXPECT_TRUE(contains(info, "Depth: 32")) << info;  // an RGBA visual: transparent
  EXPECT_TRUE(contains(info, "Width: " + std::to_string(340 * scale))) << info;
  EXPECT_TRUE(contains(info, "Height: " + std::to_string(400 * scale))) << info;

  // Centred on the primary monitor (1920 x 1080 physical pixels).
  const int monitor_width = 1920 / scale;
  const int monitor_height = 1080 / scale;
  const PhysicalPosition centred{(monitor_width - 340) / 2 * scale,
                                 (monitor_height - 400) / 2 * scale};
  EXPECT_EQ(backend().outer_position(id).value(), centred);
  EXPECT_EQ(backend().inner_position(id).value(), centred);
  EXPECT_TRUE(contains(info, "Absolute upper-left X:  " + std::to_string(centred.x))) << info;
  EXPECT_TRUE(contains(info, "Absolute upper-left Y:  " + std::to_string(centred.y))) << info;
  const PhysicalSize physical{340u * scale, 400u * scale};
  EXPECT_EQ(backend().inner_size(id).value(), physical);
  EXPECT_EQ(backend().outer_size(id).value(), physical);
  EXPECT_EQ(backend().scale_factor(id).value(), scale);
  EXPECT_TRUE(backend().is_visible(id).value());
  EXPECT_FALSE(backend().is_focused(id).value());
}

TEST_F(WindowTest, AWindowWithoutAnIconOfItsOwnShowsTheDefaultOne) {
  const auto id = open(widget_options());
  wait_ready(id);
  // Width, height and ARGB pixels, for each size offered.
  const auto icon = cardinal_property(gtk_window_of(id), "_NET_WM_ICON");
  ASSERT_EQ(icon.size(), 2u + 32 * 32);
  EXPECT_EQ(icon[0], 32u);
  EXPECT_EQ(icon[1], 32u);
  for (std::uint32_t y = 0; y < 32; ++y) {
    for (std::uint32_t x = 0; x < 32; ++x) {
      ASSERT_EQ(icon[2 + y * 32 + x], fixture_icon_pixel(x, y)) << x << ", " << y;
    }
  }
}

TEST_F(WindowTest, SizeAndPositionRoundTripInPhysicalPixels) {
  const auto id = open(widget_options());
  wait_ready(id);
  const int scale = expected_scale();

  const PhysicalPosition target{100 * scale, 150 * scale};
  ASSERT_TRUE(backend().set_position(id, target));
  ASSERT_TRUE(pump_until([&] {
    auto moves = host().events_of<window_event::Moved>(id);
    return moves.back().position == target;
  }));
  EXPECT_EQ(backend().outer_position(id).value(), target);
  EXPECT_EQ(backend().inner_position(id).value(), target);

  const auto moves_before = host().events_of<window_event::Moved>(id).size();
  // Grows to a size that still fits the screen at scale 2 (540 logical pixels high), so the
  // window manager has no reason to move it.
  ASSERT_TRUE(backend().set_size(id, LogicalSize{300, 350}));
  const PhysicalSize resized{300u * scale, 350u * scale};
  ASSERT_TRUE(pump_until([&] {
    auto sizes = host().events_of<window_event::Resized>(id);
    return !sizes.empty() && sizes.back().size == resized;
  }));
  EXPECT_EQ(backend().inner_size(id).value(), resized);
  EXPECT_EQ(backend().outer_size(id).value(), resized);
  // Resizing in place is no move.
  pump_for(200ms);
  EXPECT_EQ(host().events_of<window_event::Moved>(id).size(), moves_before);
  EXPECT_EQ(backend().outer_position(id).value(), target);

  // A window that cannot be resized also shrinks on request.
  ASSERT_TRUE(backend().set_size(id, LogicalSize{340, 200}));
  const PhysicalSize shrunk{340u * scale, 200u * scale};
  ASSERT_TRUE(pump_until([&] { return backend().inner_size(id).value() == shrunk; }));
}

TEST_F(WindowTest, FrameExtentsSeparateOuterFromInnerGeometry) {
  if (!window_manager_running()) GTEST_SKIP() << "SKIPPED: needs a window manager (openbox)";
  auto options = widget_options();
  options.decorations = true;
  options.transparent = false;
  const auto id = open(options);
  wait_ready(id);
  ASSERT_TRUE(pump_until([&] {
    return backend().inner_position(id).value().y > backend().outer_position(id).value().y;
  })) << "the window manager's frame never showed";
  const auto inner = backend().inner_size(id).value();
  const auto outer = backend().outer_size(id).value();
  EXPECT_GT(outer.height, inner.height);
  EXPECT_GE(outer.width, inner.width);

  // Moving places the frame's corner.
  const int scale = expected_scale();
  const PhysicalPosition target{200 * scale, 100 * scale};
  ASSERT_TRUE(backend().set_position(id, target));
  ASSERT_TRUE(pump_until([&] { return backend().outer_position(id).value() == target; }));
}

TEST_F(WindowTest, HiddenWindowComesBackWhereItWas) {
  const auto id = open(widget_options());
  wait_ready(id);
  const PhysicalPosition target{640, 300};
  ASSERT_TRUE(backend().set_position(id, target));
  ASSERT_TRUE(pump_until([&] { return backend().outer_position(id).value() == target; }));

  ASSERT_TRUE(backend().hide(id));
  EXPECT_FALSE(backend().is_visible(id).value());
  ASSERT_TRUE(pump_until([&] {
    return contains(command_output("xwininfo -id " + x11_id(id)), "Map State: IsUnMapped");
  }));
  EXPECT_EQ(backend().outer_position(id).value(), target);
  // A move while hidden is where it shows again.
  const PhysicalPosition moved{500, 200};
  ASSERT_TRUE(backend().set_position(id, moved));
  EXPECT_EQ(backend().outer_position(id).value(), moved);

  ASSERT_TRUE(backend().show(id));
  EXPECT_TRUE(backend().is_visible(id).value());
  ASSERT_TRUE(pump_until([&] {
    return contains(command_output("xwininfo -id " + x11_id(id)), "Map State: IsViewable");
  }));
  pump_for(300ms);
  EXPECT_EQ(backend().outer_position(id).value(), moved);
}

TEST_F(WindowTest, MonitorsAndCursorAreInPhysicalPixels) {
  const int scale = expected_scale();
  const auto primary = backend().primary_monitor().value();
  ASSERT_TRUE(primary.has_value());
  EXPECT_EQ(primary->position, (PhysicalPosition{0, 0}));
  EXPECT_EQ(primary->size, (PhysicalSize{1920, 1080}));
  EXPECT_EQ(primary->scale_factor, scale);
  const auto all = backend().available_monitors().value();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0], *primary);

  const auto id = open(widget_options());
  wait_ready(id);
  EXPECT_EQ(backend().current_monitor(id).value(), primary);

  // An odd physical position: at scale 2 it lies between two logical pixels.
  run_command("xdotool mousemove --sync 123 457");
  const auto cursor = backend().cursor_position().value();
  EXPECT_EQ(cursor.x, 123.0);
  EXPECT_EQ(cursor.y, 457.0);
}

TEST_F(WindowTest, GeometryAndCursorAnswerOnAnyThreadWithoutTheLoop) {
  const auto id = open(widget_options());
  wait_ready(id);
  const int scale = expected_scale();
  const PhysicalPosition target{300 * scale, 120 * scale};
  ASSERT_TRUE(backend().set_position(id, target));
  ASSERT_TRUE(pump_until([&] { return backend().outer_position(id).value() == target; }));
  ASSERT_TRUE(backend().answers_geometry_off_main_thread());
  run_command("xdotool mousemove --sync 321 457");

  // The main thread waits in join(): an answer that needed its loop would never come.
  Result<bool> visible = fail("not asked");
  Result<double> factor = fail("not asked");
  Result<PhysicalPosition> position = fail("not asked");
  Result<PhysicalSize> size = fail("not asked");
  Result<CursorPosition> cursor = fail("not asked");
  std::thread([&] {
    visible = backend().is_visible(id);
    factor = backend().scale_factor(id);
    position = backend().outer_position(id);
    size = backend().outer_size(id);
    cursor = backend().cursor_position();
  }).join();
  EXPECT_EQ(visible.value(), true);
  EXPECT_EQ(factor.value(), scale);
  EXPECT_EQ(position.value(), target);
  EXPECT_EQ(size.value(), (PhysicalSize{340u * scale, 400u * scale}));
  EXPECT_EQ(cursor.value().x, 321.0);
  EXPECT_EQ(cursor.value().y, 457.0);
  EXPECT_FALSE(backend().outer_position(id + 1000));
}

TEST_F(WindowTest, FocusableWindowTakesTheFocusOnRequest) {
  if (!window_manager_running()) GTEST_SKIP() << "SKIPPED: needs a window manager (openbox)";
  const auto id = open(widget_options());
  wait_ready(id);
  const auto xid = x11_id(id);
  ASSERT_TRUE(backend().set_focusable(id, true));
  ASSERT_TRUE(pump_until([&] {
    return contains(command_output("xprop -id " + xid + " WM_HINTS"),
                    "Client accepts input or input focus: True");
  }));
  ASSERT_TRUE(backend().set_focus(id));
  ASSERT_TRUE(pump_until([&] { return backend().is_focused(id).value(); }));
  const auto focus_events = host().events_of<window_event::Focused>(id);
  ASSERT_FALSE(focus_events.empty());
  EXPECT_TRUE(focus_events.back().focused);

  ASSERT_TRUE(backend().set_focusable(id, false));
  ASSERT_TRUE(pump_until([&] {
    return contains(command_output("xprop -id " + xid + " WM_HINTS"),
                    "Client accepts input or input focus: False");
  }));
}

TEST_F(WindowTest, CloseRequestIsTheCoresToPreventOtherwiseTheWindowGoes) {
  const auto id = open(widget_options());
  wait_ready(id);
  auto send_close = [&] { send_delete_window(gtk_window_of(id)); };

  host().on_window_event = [](WindowId, const WindowEvent& event) {
    if (auto* close = std::get_if<window_event::CloseRequested>(&event)) close->prevent_close();
  };
  send_close();
  ASSERT_TRUE(
      pump_until([&] { return !host().events_of<window_event::CloseRequested>(id).empty(); }));
  pump_for(100ms);
  EXPECT_TRUE(backend().is_visible(id).has_value());
  EXPECT_TRUE(host().events_of<window_event::Destroyed>(id).empty());

  host().on_window_event = nullptr;
  send_close();
  ASSERT_TRUE(pump_until([&] { return !host().events_of<window_event::Destroyed>(id).empty(); }));
  EXPECT_EQ(host().events_of<window_event::CloseRequested>(id).size(), 2u);
  EXPECT_FALSE(backend().is_visible(id).has_value());
  EXPECT_FALSE(backend().eval(id, "1").has_value());
}

}  // namespace
}  // namespace shell::gtk::testing
