#include "shell/deep_link.h"

#include "shell/os.h"

namespace shell {

std::vector<std::string> deep_link_schemes(const Config& config) {
  std::vector<std::string> schemes;
  if (auto it = config.plugins.find("deep-link"); it != config.plugins.end()) {
    const Json& settings = it->second;
    if (settings.contains("desktop") && settings["desktop"].contains("schemes")) {
      for (const auto& scheme : settings["desktop"]["schemes"]) {
        if (scheme.is_string()) schemes.push_back(scheme.get<std::string>());
      }
    }
  }
  return schemes;
}

Result<std::optional<int>> DeepLink::start(const App& app) {
  schemes_ = deep_link_schemes(app.config());
  // The system starts the first instance with the link as an argument.
  std::vector<Url> start_links;
  auto arguments = os::process_arguments();
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    auto url = Url::parse(arguments[i]);
    if (!url) continue;
    for (const auto& scheme : schemes_) {
      if (url->scheme == scheme) start_links.push_back(*url);
    }
  }
  if (!start_links.empty()) current_ = std::move(start_links);
  return std::optional<int>{};
}

Result<std::optional<std::vector<Url>>> DeepLink::get_current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

std::uint64_t DeepLink::on_open_url(const App& app, EventHandler handler) const {
  return app.listen(open_url_event, std::move(handler));
}

void DeepLink::open_urls(const App& app, std::vector<Url> urls) {
  Json payload = Json::array();
  for (const auto& url : urls) payload.push_back(url.href());
  {
    std::lock_guard lock(mutex_);
    current_ = std::move(urls);
  }
  (void)app.emit(open_url_event, payload);
}

DeepLink* deep_link(const App& app) { return app.service<DeepLink>(); }

}  // namespace shell
