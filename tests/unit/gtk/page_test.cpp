// The webview: the local content scheme, page scripts, page calls with their replies, and
// scripts evaluated before the first page.
#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "desktop_fixture.h"
#include "gobject_ptr.h"

namespace shell::gtk::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* local_url = "shell://localhost/index.html";
// The page side of the channel, as the page interface speaks it: once the channel's script
// has said "shell:ready" (asked with "shell:hello"), a "shell:call" event with "<id> <text>",
// answered by a "shell:reply" event with "<id> <reply>".
constexpr const char* call_event = "window.dispatchEvent(new CustomEvent('shell:call', ";
constexpr const char* post_script = R"js((() => {
  let ready = false;
  const queued = [];
  const call = (detail) => window.dispatchEvent(new CustomEvent('shell:call', {detail}));
  window.addEventListener('shell:ready', () => {
    if (!ready) queued.splice(0).forEach(call);
    ready = true;
  }, true);
  window.dispatchEvent(new CustomEvent('shell:hello'));
  let posts = 0;
  window.post = (text) => new Promise((resolve) => {
    const id = String(++posts);
    window.addEventListener('shell:reply', function listener(event) {
      if (!event.detail.startsWith(id + ' ')) return;
      window.removeEventListener('shell:reply', listener, true);
      resolve(event.detail.slice(id.length + 1));
    }, true);
    if (ready) call(id + ' ' + text); else queued.push(id + ' ' + text);
  });
})();)js";

class PageTest : public DesktopTest {
 protected:
  bool wait_for_messages(WindowId id, std::size_t count) {
    return pump_until([&] { return host().bodies(id).size() >= count; });
  }
  bool received(WindowId id, const std::string& body) {
    auto bodies = host().bodies(id);
    return std::find(bodies.begin(), bodies.end(), body) != bodies.end();
  }
};

TEST_F(PageTest, ScriptsEvaluatedBeforeTheFirstCommitRunInThatPageInOrder) {
  // The page reports what the scripts saw once both have run and it has loaded, whichever
  // comes last.
  detail::PageSetup page;
  page.scripts = {post_script,
                  "window.report = () => { if (!window.reported && document.readyState === "
                  "'complete' && (window.seen || []).length === 2) { window.reported = true; "
                  "post(String(window.seen)); } }; addEventListener('load', () => report());"};
  const auto id = open(widget_options(), page);
  // Nothing has committed yet: create_window has not returned to the main loop.
  const std::string record = "(window.seen = window.seen || []).push('";
  const std::string then_report = "); window.report && window.report();";
  ASSERT_TRUE(backend().eval(id, record + "first ' + location.href" + then_report));
  ASSERT_TRUE(backend().eval(id, record + "second ' + location.href" + then_report));
  ASSERT_TRUE(wait_for_messages(id, 1));
  EXPECT_EQ(host().bodies(id),
            (std::vector<std::string>{std::string("first ") + local_url + ",second " + local_url}));
  ASSERT_FALSE(host().commits.empty());
  EXPECT_EQ(host().commits.front(), (std::pair<WindowId, std::string>{id, local_url}));

  // Once a page is there, a script runs at once.
  ASSERT_TRUE(backend().eval(id, "post('third')"));
  ASSERT_TRUE(wait_for_messages(id, 2));
  EXPECT_EQ(host().bodies(id).back(), "third");

  EXPECT_FALSE(backend().eval(id + 1000, "1").has_value());
}

TEST_F(PageTest, ReplyReachesThePageAsTheTextItIsNeverAsScript) {
  // A reply that would run if it were spliced into script.
  const std::string reply =
      R"js({"ok":"</script><script>window.__ran=true</script>'\"`);window.__ran=true;//\u2028)js"
      "\xe2\x80\xa8\xe2\x80\xa9\n\\\x01\"}";
  detail::PageSetup page;
  page.scripts = {post_script,
                  "post('ask').then((reply) => post(JSON.stringify("
                  "{reply, type: typeof reply, ran: window.__ran === true})));"};
  std::thread answering;
  host().on_page_message = [&](PageMessage& message) {
    // Answered from another thread: the reply still goes through the main thread.
    if (message.body == "ask")
      answering = std::thread([answer = message.reply, reply] { answer(reply); });
  };
  const auto id = open(widget_options(), page);
  ASSERT_TRUE(wait_for_messages(id, 2));
  answering.join();

  const auto& ask = host().messages.at(0);
  EXPECT_EQ(ask.window, id);
  EXPECT_TRUE(ask.local);
  EXPECT_EQ(ask.page_url, local_url);
  EXPECT_TRUE(ask.top_frame);
  EXPECT_EQ(ask.body, "ask");

  const auto seen = nlohmann::json::parse(host().messages.at(1).body);
  EXPECT_EQ(seen.at("reply"), reply);
  EXPECT_EQ(seen.at("type"), "string");
  EXPECT_EQ(seen.at("ran"), false);
}

TEST_F(PageTest, EveryCallIsAnsweredExactlyOnce) {
  detail::PageSetup page;
  page.scripts = {post_script,
                  "post('drop me').then((reply) => post('dropped: ' + reply));"
                  "post('answer twice').then((reply) => post('answered: ' + reply));"};
  host().on_page_message = [](PageMessage& message) {
    if (message.body == "drop me") message.reply = nullptr;  // the last copy goes unanswered
    if (message.body == "answer twice") {
      message.reply(R"({"ok":1})");
      message.reply(R"({"ok":2})");
    }
  };
  const auto id = open(widget_options(), page);
  ASSERT_TRUE(wait_for_messages(id, 4)) << ::testing::PrintToString(host().bodies(id));
  pump_for(200ms);
  EXPECT_TRUE(received(id, R"(dropped: {"err":"call dropped"})"));
  EXPECT_TRUE(received(id, R"(answered: {"ok":1})"));
  EXPECT_EQ(host().bodies(id).size(), 4u);
}

TEST_F(PageTest, AReplyForADocumentThatIsGoneIsDropped) {
  // The first document calls and reloads; the second calls too, its call numbered as the
  // first's was. The first call's late reply must not answer the second's.
  detail::PageSetup page;
  page.scripts = {post_script,
                  "const again = window.name === 'again'; window.name = 'again';"
                  "post(again ? 'second' : 'first').then((reply) => post('got ' + reply));"
                  "if (!again) location.reload();"};
  std::optional<std::function<void(std::string)>> first;
  host().on_page_message = [&](PageMessage& message) {
    if (message.body == "first") first = std::move(message.reply);
    if (message.body == "second") {
      if (first) (*first)(R"({"ok":"stale"})");
      message.reply(R"({"ok":"fresh"})");
    }
  };
  const auto id = open(widget_options(), page);
  ASSERT_TRUE(wait_for_messages(id, 3)) << ::testing::PrintToString(host().bodies(id));
  pump_for(200ms);
  EXPECT_TRUE(first.has_value());
  EXPECT_EQ(host().bodies(id),
            (std::vector<std::string>{"first", "second", R"(got {"ok":"fresh"})"}));
}

TEST_F(PageTest, AStringLongerThanAnyMessageIsNotCopied) {
  const auto limit = std::to_string(detail::max_page_message_bytes);
  // An event whose detail is not a text posts nothing; then ASCII of the limit and one more;
  // two-byte characters, half as many as the limit allows bytes, are as long as it in UTF-8.
  detail::PageSetup page;
  const std::string posts = std::string(call_event) + "{detail: ['a'.repeat(" + limit +
                            ")]})); post('a'.repeat(" + limit + ")); post('a'.repeat(" + limit +
                            " + 1)); post('\\u00e9'.repeat(" + limit + " / 2));";
  page.scripts = {post_script, posts};
  const auto id = open(widget_options(), page);
  ASSERT_TRUE(wait_for_messages(id, 3));
  pump_for(200ms);
  std::vector<std::pair<std::size_t, bool>> seen;
  for (const auto& message : host().messages)
    seen.emplace_back(message.body.size(), message.too_long);
  EXPECT_EQ(seen,
            (std::vector<std::pair<std::size_t, bool>>{{detail::max_page_message_bytes, false},
                                                       {0, true},
                                                       {detail::max_page_message_bytes, false}}));
}

TEST_F(PageTest, TheViewIsFirstDrawnWithItsFirstDocument) {
  // Drawn while its web process is starting, WebKit's view waits on the main thread for that
  // process's first paint, up to half a second, and the page's load waits on the main thread.
  struct Draws {
    std::function<bool()> committed;
    int before_commit = 0;
    int after_commit = 0;
  } draws;
  const auto id = open(widget_options());
  draws.committed = [&] {
    return std::ranges::any_of(host().commits, [&](const auto& commit) {
      return commit.first == id;
    });
  };
  GtkWidget* view = gtk_bin_get_child(GTK_BIN(gtk_window_of(id)));
  ASSERT_TRUE(view && g_strcmp0(G_OBJECT_TYPE_NAME(view), "WebKitWebView") == 0);
  const auto handler = g_signal_connect(
      view, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer data) -> gboolean {
        auto& seen = *static_cast<Draws*>(data);
        ++(seen.committed() ? seen.after_commit : seen.before_commit);
        return FALSE;
      }),
      &draws);
  wait_ready(id);
  pump_for(300ms);
  g_signal_handler_disconnect(view, handler);
  EXPECT_EQ(draws.before_commit, 0);
  EXPECT_GT(draws.after_commit, 0);
}

TEST_F(PageTest, PageCallCanDestroyItsOwnWindow) {
  detail::PageSetup page;
  page.scripts = {post_script, "post('close me');"};
  std::vector<std::function<void(std::string)>> replies;
  host().on_page_message = [&](PageMessage& message) {
    replies.push_back(message.reply);
    ASSERT_TRUE(backend().destroy_window(message.window));
  };
  const auto id = open(widget_options(), page);
  ASSERT_TRUE(pump_until([&] { return !host().events_of<window_event::Destroyed>(id).empty(); }));
  // The answer to a page that is gone goes nowhere.
  ASSERT_EQ(replies.size(), 1u);
  replies.front()(R"({"ok":null})");
  pump_for(200ms);
  EXPECT_FALSE(backend().is_visible(id).has_value());
}

TEST_F(PageTest, RemotePageIsNotLocalAndItsFramesGetNoPageScriptsNorTheChannel) {
  // The frame tells the top frame, by a window message, whether it sees the channel.
  const std::string html =
      "<!doctype html><script>addEventListener('message', (e) => post('frame: ' + e.data))"
      "</script><iframe srcdoc=\"<script>parent.postMessage(window.webkit &amp;&amp; "
      "webkit.messageHandlers &amp;&amp; webkit.messageHandlers.shell ? 'a channel' : "
      "'no channel', '*')</script>\"></iframe>";
  GCharPtr encoded(g_base64_encode(reinterpret_cast<const guchar*>(html.data()), html.size()));
  const std::string url = std::string("data:text/html;base64,") + encoded.get();

  detail::PageSetup page;
  page.scripts = {post_script, "post('script in ' + (window === window.top ? 'top' : 'frame'));"};
  const auto id = open(widget_options(url), page);
  ASSERT_TRUE(pump_until([&] { return received(id, "frame: no channel"); }));
  pump_for(200ms);
  EXPECT_TRUE(received(id, "script in top"));
  EXPECT_FALSE(received(id, "script in frame"));
  for (const auto& message : host().messages) {
    EXPECT_FALSE(message.local);
    EXPECT_EQ(message.page_url, url);
  }
}

TEST_F(PageTest, LocalContentComesFromTheHostsAssets) {
  host().assets["/index.html"] =
      "<!doctype html><script src='/app.js'></script>"
      "<script src='/missing.js' onerror=\"post('missing.js refused')\"></script>";
  host().assets["/app.js"] = "post('app.js ran');";
  detail::PageSetup page;
  page.scripts = {post_script};
  const auto id = open(widget_options(), page);
  ASSERT_TRUE(wait_for_messages(id, 2));
  EXPECT_EQ(host().bodies(id), (std::vector<std::string>{"app.js ran", "missing.js refused"}));
}

TEST_F(PageTest, PageCanDragItsWindowWithTheButtonHeld) {
  if (!window_manager_running()) GTEST_SKIP() << "SKIPPED: needs a window manager (openbox)";
  detail::PageSetup page;
  page.scripts = {post_script, "document.addEventListener('mousedown', () => post('drag'));"};
  const auto id = open(widget_options(), page);
  wait_ready(id);
  const int scale = expected_scale();
  const PhysicalPosition start{400 * scale, 300 * scale};
  ASSERT_TRUE(backend().set_position(id, start));
  ASSERT_TRUE(pump_until([&] { return backend().outer_position(id).value() == start; }));
  host().on_page_message = [&](PageMessage& message) {
    if (message.body == "drag") (void)backend().start_dragging(id);
  };

  const int grab_x = start.x + 100 * scale;
  const int grab_y = start.y + 100 * scale;
  run_command("xdotool mousemove --sync " + std::to_string(grab_x) + " " + std::to_string(grab_y) +
              " mousedown 1");
  ASSERT_TRUE(pump_until([&] { return received(id, "drag"); }));
  pump_for(200ms);
  run_command("xdotool mousemove --sync " + std::to_string(grab_x + 150) + " " +
              std::to_string(grab_y + 80));
  pump_for(200ms);
  run_command("xdotool mouseup 1");
  const PhysicalPosition moved{start.x + 150, start.y + 80};
  EXPECT_TRUE(pump_until([&] { return backend().outer_position(id).value() == moved; }))
      << "at " << backend().outer_position(id).value().x << ","
      << backend().outer_position(id).value().y;

  // Without the button held there is nothing to drag: the window stays when the pointer
  // moves on.
  ASSERT_TRUE(backend().start_dragging(id));
  pump_for(100ms);
  run_command("xdotool mousemove --sync " + std::to_string(grab_x + 300) + " " +
              std::to_string(grab_y + 200));
  pump_for(300ms);
  EXPECT_EQ(backend().outer_position(id).value(), moved);
}

}  // namespace
}  // namespace shell::gtk::testing
