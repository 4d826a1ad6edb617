#pragma once
// Saves and restores window state by label in its own file in the config folder.
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "shell/app.h"
#include "shell/service.h"

namespace shell {

enum StateFlags : unsigned { state_position = 1u };

struct WindowStateOptions {
  unsigned tracked = state_position;
  std::set<std::string> skip_initial_restore;  // labels not restored when created
  std::set<std::string> denylist;              // labels not tracked at all
  std::string filename = ".window-state.json";
};

class WindowStateStore : public Service {
 public:
  // A larger file is no saved state: positions of a few windows take a few hundred bytes.
  static constexpr std::size_t max_file_bytes = 1024 * 1024;

  explicit WindowStateStore(WindowStateOptions options = {});
  Result<std::optional<int>> start(const App& app) override;
  void on_window_created(const Window& window) override;

  // Records the outer position of every tracked open window (not a maximised or minimised
  // one) and rewrites the file.
  Result<void> save(const App& app, unsigned flags);
  // Success when nothing is saved or the saved place lies on no monitor; an error only when
  // the store cannot act (no folder to read from, or the desktop refuses a query or the move).
  Result<void> restore(const Window& window, unsigned flags);

 private:
  struct Saved {
    std::int32_t x = 0, y = 0;
  };
  Result<std::filesystem::path> file(const App& app) const;
  Result<void> write(const App& app, const std::map<std::string, Saved>& state) const;

  WindowStateOptions options_;
  mutable std::mutex mutex_;
  std::map<std::string, Saved> cache_;
  std::set<std::string> tracked_;
};

Result<void> save_window_state(const App& app, unsigned flags);
Result<void> restore_state(const Window& window, unsigned flags);

}  // namespace shell
