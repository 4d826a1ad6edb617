#include "gtk_webview.h"

#include <memory>
#include <string>
#include <utility>

#include "gtk_local_scheme.h"
#include "main_thread.h"

#if !WEBKIT_CHECK_VERSION(2, 40, 0)
#error "WebKitGTK 2.40 or newer is needed: page calls are script messages with a reply"
#endif

namespace shell::gtk {
namespace {

constexpr const char* handler_name = "shell";
constexpr const char* dropped_reply = R"({"err":"call dropped"})";

using ScriptReplyPtr =
    std::unique_ptr<WebKitScriptMessageReply, Releaser<webkit_script_message_reply_unref>>;
using UserScriptPtr = std::unique_ptr<WebKitUserScript, Releaser<webkit_user_script_unref>>;

// Where the answer to one page call goes. The page receives the reply as a string value and
// parses it; nothing of it is ever run as script.
struct ReplyTarget {
  ScriptReplyPtr reply;
  GObjectPtr<JSCContext> context;
};

// Whether a posted string is longer than any message the core reads, told from its length in
// UTF-16 units (never more than its UTF-8 bytes), so that a huge one is never copied.
bool longer_than_any_message(JSCValue* string) {
  auto length = adopt(jsc_value_object_get_property(string, "length"));
  return jsc_value_is_number(length.get()) &&
         jsc_value_to_double(length.get()) > static_cast<double>(detail::max_page_message_bytes);
}

void deliver(const ReplyTarget& target, const std::string& reply_json) {
  auto value = adopt(jsc_value_new_string(target.context.get(), reply_json.c_str()));
  webkit_script_message_reply_return_value(target.reply.get(), value.get());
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
  for (const auto& source : page.scripts) {
    UserScriptPtr script(
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(content_.get(), script.get());
  }
  webkit_user_content_manager_register_script_message_handler_with_reply(content_.get(),
                                                                         handler_name, nullptr);
  const auto signal = std::string("script-message-with-reply-received::") + handler_name;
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
  // Scripts that waited run first, so that they keep their order before later ones.
  for (const auto& script : std::exchange(self.waiting_scripts_, {})) self.run_script(script);
  self.host_.page_committed(self.window_, self.page_url_);
}

gboolean PageView::on_message(WebKitUserContentManager*, JSCValue* value,
                              WebKitScriptMessageReply* reply, gpointer data) {
  auto& self = *static_cast<PageView*>(data);
  auto target = std::make_shared<ReplyTarget>(
      ScriptReplyPtr(webkit_script_message_reply_ref(reply)), retain(jsc_value_get_context(value)));
  auto channel = std::make_shared<ReplyChannel>(std::move(target));
  detail::PageMessage message;
  message.window = self.window_;
  message.local = is_local_url(self.page_url_);
  message.page_url = self.page_url_;
  // WebKitGTK does not say which frame posted. Only the top frame gets the page interface
  // and with it the invocation key, so a call from a frame is refused by the key check.
  message.top_frame = true;
  // Only a string can be the page interface's text. Any other value reaches the core empty,
  // unconverted, and is refused there like any text that is not a page call.
  if (!jsc_value_is_string(value)) {
  } else if (longer_than_any_message(value)) {
    message.too_long = true;
  } else {
    GCharPtr body(jsc_value_to_string(value));
    message.body = body ? body.get() : "";
  }
  message.reply = [channel](std::string reply_json) { channel->send(std::move(reply_json)); };
  self.host_.page_message(std::move(message));
  return TRUE;
}

}  // namespace shell::gtk
