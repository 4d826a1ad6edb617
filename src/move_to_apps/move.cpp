#include "move.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>

#include "alert.h"
#include "shell/os.h"
#include "widget/window_events.h"

namespace quillory {

namespace {

constexpr std::string_view default_bundle_name = "Quillory.app";

std::string_view bundle_name(std::string_view bundle_path) {
  while (!bundle_path.empty() && bundle_path.back() == '/') bundle_path.remove_suffix(1);
  auto name = bundle_path.substr(bundle_path.rfind('/') + 1);
  if (name.empty() || name == "." || name == "..") return default_bundle_name;
  return name;
}

std::string join(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

// Where the bundle ended up, when either copy was made.
std::optional<std::string> copy_to_applications(const std::string& bundle_path,
                                                std::string_view applications_folder) {
  const auto name = bundle_name(bundle_path);
  if (auto first = join(applications_folder, name); copy_bundle(bundle_path, first)) return first;
  const char* home = std::getenv("HOME");
  if (home == nullptr) return std::nullopt;
  const auto folder = join(home, "Applications");
  // Whether the folder could be made is left to the copy to find out.
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  if (auto second = join(folder, name); copy_bundle(bundle_path, second)) return second;
  return std::nullopt;
}

}  // namespace

bool copy_bundle(const std::string& source, const std::string& destination) {
  namespace fs = std::filesystem;
  std::error_code error;
  if (fs::exists(fs::status(destination, error))) {
    const auto kind = fs::symlink_status(destination, error).type();
    if (kind == fs::file_type::symlink) {
      fs::remove(destination, error);
    } else if (kind == fs::file_type::directory) {
      fs::remove_all(destination, error);
    } else {
      return false;
    }
    if (error) return false;
  }
  if (!shell::os::copy_bundle_tree(source, destination)) return false;
  shell::os::clear_quarantine(destination);
  return true;
}

void move_and_relaunch(shell::App app, std::string bundle_path, std::string_view error_text,
                       std::string_view applications_folder) {
  auto destination = copy_to_applications(bundle_path, applications_folder);
  if (!destination) {
    // Dropped when it cannot be posted, as the quit below.
    (void)app.run_on_main_thread([app, error_text] { show_move_error(app, error_text); });
    return;
  }
  shell::os::open_bundle_later(*destination);
  (void)app.run_on_main_thread([app] { quit_on_main_thread(app); });
}

}  // namespace quillory
