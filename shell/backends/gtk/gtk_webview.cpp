#include "gtk_webview.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "gtk_local_scheme.h"
#include "main_thread.h"
#include "shell/json.h"

#if !WEBKIT_CHECK_VERSION(2, 40, 0)
#error "WebKitGTK 2.40 or newer is needed: page calls are answered by scripts run in a world"
#endif

namespace shell::gtk {
namespace {

constexpr const char* handler_name = "shell";
// The channel to the shell exists only in a script world of its own in the top frame, which no
// script of a page or of its frames can enter; the top frame reaches it through DOM events
// that carry strings. So no frame posts to it, and WebKit never copies a page's object into
// this process, where making a value of it would hold the main thread for seconds.
constexpr const char* channel_world = "shell-channel";
// Hands each text of a "shell:call" event ("<id> <message>") to the channel and its reply
// back as a "shell:reply" event ("<id> <reply>"), both on the window that the worlds share.
// WebKit may run it before or after the page's first scripts, so it says "shell:ready" when it
// starts and whenever a "shell:hello" asks; the page interface waits for that before it calls.
// The post has no reply: the shell answers by running shellAnswer(call, reply) in this world.
// A call names its document, so that an answer reaching the next document is dropped.
constexpr const char* channel_script = R"js((function () {
  "use strict";
  const words = crypto.getRandomValues(new Uint32Array(4));
  const documentId = Array.from(words, (word) => word.toString(16)).join("") + ":";
  const pending = new Map();
  let next = 0;
  window.shellAnswer = (call, reply) => {
    const id = pending.get(call);
    if (id === undefined) return;
    pending.delete(call);
    window.dispatchEvent(new CustomEvent("shell:reply", {detail: id + " " + reply}));
  };
  const ready = () => window.dispatchEvent(new CustomEvent("shell:ready"));
  window.addEventListener("shell:call", (event) => {
    const detail = event.detail;
    if (typeof detail !== "string") return;
    const space = detail.indexOf(" ");
    if (space < 1) return;
    const call = documentId + ++next;
    pending.set(call, detail.slice(0, space));
    window.webkit.messageHandlers.shell.postMessage({call, text: detail.slice(space + 1)});
  }, true);
  window.addEventListener("shell:hello", ready, true);
  ready();
})();)js";
constexpr const char* dropped_reply = R"({"err":"call dropped"})";

using UserScriptPtr = std::unique_ptr<WebKitUserScript, Releaser<webkit_user_script_unref>>;

// A JavaScript string literal of UTF-8 text: JSON's, with every non-ASCII character escaped, so
// that neither U+2028 nor U+2029 ends a line in the script.
std::string script_string(std::string_view text) {
  return Json(text).dump(-1, ' ', /*ensure_ascii=*/true, Json::error_handler_t::replace);
}

// Where the answer to one page call goes: the view, if it is still there, and the call's name
// in the channel's world. The page receives the reply as a string and parses it; nothing of it
// is ever run as script.
struct ReplyTarget {
  ReplyTarget(WebKitWebView* page_view, std::string call_name) : call(std::move(call_name)) {
    g_weak_ref_init(&view, page_view);
  }
  ~ReplyTarget() { g_weak_ref_clear(&view); }
  ReplyTarget(const ReplyTarget&) = delete;
  ReplyTarget& operator=(const ReplyTarget&) = delete;

  GWeakRef view;
  std::string call;
};

// Whether a posted string is longer than any message the core reads, told from its length in
// UTF-16 units (never more than its UTF-8 bytes), so that a huge one is never copied.
bool longer_than_any_message(JSCValue* string) {
  auto length = adopt(jsc_value_object_get_property(string, "length"));
  return jsc_value_is_number(length.get()) &&
         jsc_value_to_double(length.get()) > static_cast<double>(detail::max_page_message_bytes);
}

void deliver(ReplyTarget& target, const std::string& reply_json) {
  auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(&target.view));
  if (!view) return;  // the window is gone, and its page with it
  const GObjectPtr<WebKitWebView> held(view);
  const auto script =
      "shellAnswer(" + script_string(target.call) + "," + script_string(reply_json) + ")";
  webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()),
                                      channel_world, nullptr, nullptr, nullptr, nullptr);
}

// Answers exactly once: the first reply wins, and a call that the core drops unanswered is
// answered when the last copy of its reply function goes.
class ReplyChannel {
 public:
  explicit ReplyChannel(std::shared_ptr<ReplyTarget> target) : target_(std::move(target)) {}
  ~ReplyChannel() { send(dropped_reply); }
  ReplyChannel(const ReplyChannel&) = delete;
  ReplyChannel& operator=(const ReplyChannel&) = delete;

  void send(std::string reply_json) {
    if (!target_) return;
    auto target = std::move(target_);
    if (on_main_thread()) {
      deliver(*target, reply_json);
    } else {
      post_to_main([target, reply_json = std::move(reply_json)] { deliver(*target, reply_json); });
    }
  }

 private:
  std::shared_ptr<ReplyTarget> target_;
};

}  // namespace

PageView::PageView(detail::BackendHost& host, detail::WindowId window,
                   const detail::PageSetup& page, bool transparent)
    : host_(host), window_(window), content_(adopt(webkit_user_content_manager_new())) {
  // First, so that it listens before any script of the page can call.
  UserScriptPtr channel(webkit_user_script_new_for_world(
      channel_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, channel_world, nullptr, nullptr));
  webkit_user_content_manager_add_script(content_.get(), channel.get());
  for (const auto& source : page.scripts) {
    UserScriptPtr script(
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(content_.get(), script.get());
  }
  webkit_user_content_manager_register_script_message_handler_in_world(content_.get(), handler_name,
                                                                       channel_world);
  const auto signal = std::string("script-message-received::") + handler_name;
  g_signal_connect(content_.get(), signal.c_str(), G_CALLBACK(on_message), this);

  view_ = retain(WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content_.get(), nullptr)));
  if (transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_.get(), &clear);
  }
  // Navigations, new-window requests and load failures keep WebKit's defaults: links navigate
  // in place, window.open and target=_blank open nothing, a failed load shows WebKit's page.
  g_signal_connect(view_.get(), "load-changed", G_CALLBACK(on_load_changed), this);
}

PageView::~PageView() {
  g_signal_handlers_disconnect_by_data(view_.get(), this);
  g_signal_handlers_disconnect_by_data(content_.get(), this);
}

void PageView::load(const std::string& url) { webkit_web_view_load_uri(view_.get(), url.c_str()); }

void PageView::eval(const std::string& script) {
  if (committed_) {
    run_script(script);
  } else {
    waiting_scripts_.push_back(script);
  }
}

void PageView::run_script(const std::string& script) {
  webkit_web_view_evaluate_javascript(view_.get(), script.data(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

void PageView::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto& self = *static_cast<PageView*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  self.page_url_ = uri ? uri : "";
  self.committed_ = true;
  // Shown only now: a view drawn while its web process starts waits on the main thread for
  // that process's first paint, up to half a second, and the load itself needs the main
  // thread meanwhile. Until now the window shows its background, as the view would.
  gtk_widget_show(GTK_WIDGET(view));
  // Scripts that waited run first, so that they keep their order before later ones.
  for (const auto& script : std::exchange(self.waiting_scripts_, {})) self.run_script(script);
  self.host_.page_committed(self.window_, self.page_url_);
}

void PageView::on_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                          gpointer data) {
  auto& self = *static_cast<PageView*>(data);
  // Only the channel's script posts, always {call, text}; anything else has no one to answer.
  JSCValue* posted = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_object(posted)) return;
  auto call = adopt(jsc_value_object_get_property(posted, "call"));
  auto value = adopt(jsc_value_object_get_property(posted, "text"));
  if (!jsc_value_is_string(call.get())) return;
  GCharPtr call_name(jsc_value_to_string(call.get()));
  auto target = std::make_shared<ReplyTarget>(self.view_.get(), call_name.get());
  auto channel = std::make_shared<ReplyChannel>(std::move(target));
  detail::PageMessage message;
  message.window = self.window_;
  message.local = is_local_url(self.page_url_);
  message.page_url = self.page_url_;
  // WebKitGTK does not say which frame posted: only the top frame has the channel's script.
  message.top_frame = true;
  // Only a string can be the page interface's text. Any other value reaches the core empty,
  // unconverted, and is refused there like any text that is not a page call.
  if (jsc_value_is_string(value.get())) {
    if (longer_than_any_message(value.get())) {
      message.too_long = true;
    } else {
      GCharPtr body(jsc_value_to_string(value.get()));
      message.body = body ? body.get() : "";
    }
  }
  message.reply = [channel](std::string reply_json) { channel->send(std::move(reply_json)); };
  self.host_.page_message(std::move(message));
}

}  // namespace shell::gtk
