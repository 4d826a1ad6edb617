#pragma once
// Links of the configured URL schemes: the ones the process was started with, and an
// open-URL event "deep-link://new-url" (payload: the URLs as a JSON array) for later ones.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.h"
#include "shell/service.h"
#include "shell/url.h"

namespace shell {

class DeepLink : public Service {
 public:
  static constexpr std::string_view open_url_event = "deep-link://new-url";

  Result<std::optional<int>> start(const App& app) override;

  // The URLs of the last request to open URLs (at start: the arguments of a configured scheme).
  Result<std::optional<std::vector<Url>>> get_current() const;
  std::uint64_t on_open_url(const App& app, EventHandler handler) const;
  // Where a platform hands URLs to a running process.
  void open_urls(const App& app, std::vector<Url> urls);
  const std::vector<std::string>& schemes() const { return schemes_; }

 private:
  std::vector<std::string> schemes_;
  mutable std::mutex mutex_;
  std::optional<std::vector<Url>> current_;
};

DeepLink* deep_link(const App& app);

// The URL schemes of the deep-link settings in `config`.
std::vector<std::string> deep_link_schemes(const Config& config);

}  // namespace shell
