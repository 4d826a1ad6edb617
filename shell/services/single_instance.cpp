#include "shell/single_instance.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "shell/os.h"
#include "single_instance_message.h"

namespace shell {

namespace {

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

std::optional<sockaddr_un> address(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const auto& text = path.native();
  if (text.size() >= sizeof(addr.sun_path)) return std::nullopt;
  std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
  return addr;
}

std::optional<uid_t> peer_uid(int fd) {
  ucred credentials{};
  socklen_t length = sizeof(credentials);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return std::nullopt;
  return credentials.uid;
}

bool write_all(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

enum class Probe { handed_over, free, foreign };

// Tries to hand our arguments to an instance listening at `path`.
Probe hand_over(const std::filesystem::path& path, const std::string& message) {
  struct stat info{};
  if (::lstat(path.c_str(), &info) != 0) return Probe::free;
  // Another user's file there: never talk to it, never remove it.
  if (info.st_uid != ::getuid() || !S_ISSOCK(info.st_mode)) return Probe::foreign;
  auto addr = address(path);
  if (!addr) return Probe::foreign;
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return Probe::foreign;
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof(*addr)) != 0) {
    // Ours but nobody listens: a crashed first instance. Take it over.
    if (errno == ECONNREFUSED || errno == ENOENT) {
      ::unlink(path.c_str());
      return Probe::free;
    }
    return Probe::foreign;
  }
  if (peer_uid(fd.get()) != ::getuid()) return Probe::foreign;
  return write_all(fd.get(), message) ? Probe::handed_over : Probe::foreign;
}

}  // namespace

struct SingleInstance::Listener {
  Fd socket;
  std::filesystem::path path;
};

SingleInstance::SingleInstance(SecondLaunchHandler handler) : handler_(std::move(handler)) {}

SingleInstance::~SingleInstance() = default;

std::filesystem::path SingleInstance::socket_path(std::string_view identifier) {
  std::string name(identifier);
  for (char& c : name) {
    if (c == '.' || c == '-') c = '_';
  }
  return std::filesystem::path("/tmp") / (name + "_si.sock");
}

Result<std::optional<int>> SingleInstance::start(const App& app) {
  const auto& identifier = app.config().identifier;
  // /tmp is shared by every user: when another user holds the name there, a socket in our
  // own runtime folder serves instead.
  std::vector<std::filesystem::path> candidates{socket_path(identifier)};
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
    candidates.push_back(std::filesystem::path(runtime) / socket_path(identifier).filename());
  }
  auto arguments = os::process_arguments();
  auto cwd = os::current_directory().value_or("");
  auto message = single_instance::encode(arguments, cwd);

  for (int attempt = 0; attempt < 5; ++attempt) {
    for (const auto& path : candidates) {
      auto probe = hand_over(path, message);
      if (probe == Probe::handed_over) return std::optional<int>(0);
      if (probe == Probe::foreign) continue;
      auto addr = address(path);
      if (!addr) continue;
      Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
      if (!fd) return fail(std::string("single-instance socket: ") + std::strerror(errno));
      // Owner-only from the moment it exists.
      mode_t previous = ::umask(0077);
      int bound = ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof(*addr));
      ::umask(previous);
      if (bound != 0) {
        if (errno == EADDRINUSE) break;  // another launch won the race: hand over to it
        continue;
      }
      if (::listen(fd.get(), 64) != 0) {
        ::unlink(path.c_str());
        return fail(std::string("single-instance listen: ") + std::strerror(errno));
      }
      listener_ = std::make_unique<Listener>(Listener{std::move(fd), path});
      std::thread([app, handler = handler_, server = listener_->socket.get()] {
        for (;;) {
          Fd client(::accept4(server, nullptr, nullptr, SOCK_CLOEXEC));
          if (!client) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE) {
              continue;
            }
            return;
          }
          if (peer_uid(client.get()) != ::getuid()) continue;
          auto launch = single_instance::read_message(client.get());
          if (launch && handler) handler(app, std::move(launch->arguments), std::move(launch->cwd));
        }
      }).detach();
      return std::optional<int>{};
    }
  }
  // No place to listen: run unguarded rather than not at all.
  return std::optional<int>{};
}

}  // namespace shell
