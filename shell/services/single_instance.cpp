#include "shell/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <thread>

#include "shell/deep_link.h"
#include "shell/detail/thread_start.h"
#include "shell/detail/unique_fd.h"
#include "shell/os.h"
#include "single_instance_message.h"

namespace shell {

namespace {

using Clock = std::chrono::steady_clock;

// Connections the first instance reads at once, and how long one may take from its accept.
constexpr std::size_t max_clients = 32;
constexpr auto client_deadline = std::chrono::seconds(2);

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

// Taking the name over happens only under an exclusive lock on a file beside the socket, and
// the socket is probed again under it: of launches that all find a dead socket, the first binds
// and listens before it lets go, and the others then reach it. The lock file is never removed
// (a removed lock file lets two holders lock two different files).
class NameLock {
 public:
  // Nothing when the lock file is not ours: another user's file, a link, not a regular file.
  static std::optional<NameLock> take(const std::filesystem::path& socket) {
    auto path = socket.native() + ".lock";
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (!fd) return std::nullopt;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid()) {
      return std::nullopt;
    }
    while (::flock(fd.get(), LOCK_EX) != 0) {
      if (errno != EINTR) return std::nullopt;
    }
    return NameLock(std::move(fd));
  }

 private:
  explicit NameLock(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;  // closing it releases the lock
};

enum class Probe { handed_over, free, stale, refused, foreign };

// Tries to hand our message to an instance listening at `path`.
Probe hand_over(const std::filesystem::path& path, const std::string& message) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return Probe::free;
  // Another user's file there: never talk to it, never remove it.
  if (info.st_uid != ::getuid() || !S_ISSOCK(info.st_mode)) return Probe::foreign;
  auto addr = address(path);
  if (!addr) return Probe::foreign;
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return Probe::foreign;
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof(*addr)) != 0) {
    // Ours but nobody listens: a crashed first instance.
    if (errno == ECONNREFUSED) return Probe::stale;
    if (errno == ENOENT) return Probe::free;
    return Probe::foreign;
  }
  if (peer_uid(fd.get()) != ::getuid()) return Probe::foreign;
  // Our own instance is there but did not take the message (it is ending, or it dropped us).
  return write_all(fd.get(), message) ? Probe::handed_over : Probe::refused;
}

// The sockets this process listens on, removed when it exits unless another instance has
// taken the name meanwhile. Never destroyed: the exit handler runs after static destructors
// may have begun.
struct Bound {
  std::filesystem::path path;
  dev_t device;
  ino_t inode;
};

struct BoundSockets {
  std::mutex mutex;
  std::vector<Bound> sockets;

  static BoundSockets& instance() {
    static auto* bound = new BoundSockets();
    return *bound;
  }

  void add(Bound socket) {
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit([] { instance().remove_all(); }); });
    std::lock_guard lock(mutex);
    sockets.push_back(std::move(socket));
  }

  static bool still_ours(const Bound& socket) {
    struct stat info {};
    return ::lstat(socket.path.c_str(), &info) == 0 && info.st_dev == socket.device &&
           info.st_ino == socket.inode;
  }

  void remove_all() {
    std::lock_guard lock(mutex);
    for (const auto& socket : sockets) {
      if (!still_ours(socket)) continue;
      auto name = NameLock::take(socket.path);
      if (still_ours(socket)) ::unlink(socket.path.c_str());
    }
    sockets.clear();
  }
};

// Serves the hand-overs on one thread that never waits on one client: each connection is read
// as its bytes come, within a deadline from its accept, and at most `max_clients` are open at
// once (a new one closes the oldest). A launch writes its message as soon as it connects, so
// the kernel mostly holds all of it by the accept; a silent, slow or oversized client costs
// only itself.
class HandOverServer {
 public:
  HandOverServer(App app, SecondLaunchHandler handler, int socket)
      : app_(std::move(app)), handler_(std::move(handler)), socket_(socket) {}

  void run() {
    std::vector<pollfd> polled;
    for (;;) {
      polled.assign(1, pollfd{socket_, POLLIN, 0});
      for (const auto& client : clients_) polled.push_back(pollfd{client.fd.get(), POLLIN, 0});
      int waited = ::poll(polled.data(), polled.size(), timeout_ms());
      if (waited < 0 && errno != EINTR) return;
      const auto now = Clock::now();
      // Back to front, so that erasing keeps the earlier indices.
      for (std::size_t i = polled.size() - 1; i >= 1; --i) {
        auto& client = clients_[i - 1];
        bool open = polled[i].revents == 0 || read_available(client);
        // Also a client that keeps sending a little: the deadline counts from the accept.
        if (!open || client.deadline <= now) clients_.erase(clients_.begin() + (i - 1));
      }
      if (polled[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return;
      if ((polled[0].revents & POLLIN) && !accept_pending(now)) return;
    }
  }

 private:
  struct Client {
    UniqueFd fd;
    std::string data;
    Clock::time_point deadline;
  };

  int timeout_ms() const {
    if (clients_.empty()) return -1;
    auto first = std::min_element(clients_.begin(), clients_.end(), [](auto& a, auto& b) {
                   return a.deadline < b.deadline;
                 })->deadline;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(first - Clock::now()).count();
    return static_cast<int>(std::max<decltype(left)>(left, 0));
  }

  // False once the socket's listening has failed for good.
  bool accept_pending(Clock::time_point now) {
    // Bounded, so that a stream of connections cannot keep the open ones from being read.
    for (std::size_t n = 0; n < max_clients; ++n) {
      UniqueFd fd(::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (!fd) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EMFILE || errno == ENFILE) {
          // Out of descriptors: the oldest connection gives its up, or the next try waits.
          if (clients_.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
          else
            clients_.erase(clients_.begin());
          return true;
        }
        return false;
      }
      if (peer_uid(fd.get()) != ::getuid()) continue;
      Client client{std::move(fd), {}, now + client_deadline};
      if (!read_available(client)) continue;
      if (clients_.size() == max_clients) clients_.erase(clients_.begin());
      clients_.push_back(std::move(client));
    }
    return true;
  }

  // Reads what has come; false when the client is done with: its message was handed on, it
  // failed, or it sent more than a message may hold.
  bool read_available(Client& client) {
    char buffer[65536];
    for (;;) {
      ssize_t n = ::recv(client.fd.get(), buffer, sizeof(buffer), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
      if (n == 0) break;
      client.data.append(buffer, static_cast<std::size_t>(n));
      if (client.data.size() > single_instance::max_message) return false;
    }
    auto launch = single_instance::decode(client.data);
    if (launch && handler_) handler_(app_, std::move(launch->arguments), std::move(launch->cwd));
    return false;
  }

  App app_;
  SecondLaunchHandler handler_;
  int socket_;
  std::vector<Client> clients_;  // in the order accepted
};

bool is_link(std::string_view argument, const std::vector<std::string>& schemes) {
  return std::ranges::any_of(schemes, [&](const std::string& scheme) {
    return argument.size() > scheme.size() && argument[scheme.size()] == ':' &&
           std::equal(scheme.begin(), scheme.end(), argument.begin(), [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) ==
                    std::tolower(static_cast<unsigned char>(b));
           });
  });
}

}  // namespace

struct SingleInstance::Listener {
  UniqueFd socket;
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
  const auto& config = app.config();
  // /tmp is shared by every user: when another user holds the name there, a socket in our
  // own runtime folder serves instead.
  std::vector<std::filesystem::path> candidates{socket_path(config.identifier)};
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
    candidates.push_back(std::filesystem::path(runtime) /
                         socket_path(config.identifier).filename());
  }
  auto arguments = os::process_arguments();
  auto cwd = os::current_directory().value_or("");
  // A launch too large for one message still reaches the running instance, its link first.
  auto fitted = single_instance::fit(
      arguments, cwd, [schemes = deep_link_schemes(config)](std::string_view argument) {
        return is_link(argument, schemes);
      });
  auto handed_over = [&] {
    if (fitted.left_out > 0) {
      std::cerr << config.product_name << ": handed over to the running instance without "
                << fitted.left_out << " of " << arguments.size() << " arguments ("
                << fitted.left_out_bytes << " bytes): a launch carries at most "
                << single_instance::max_arguments << " arguments in "
                << single_instance::max_message << " bytes" << std::endl;
    }
    return std::optional<int>(0);
  };

  bool refused = false;
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20 * attempt));
    refused = false;
    for (const auto& path : candidates) {
      auto probe = hand_over(path, fitted.message);
      std::optional<NameLock> name;
      if (probe == Probe::free || probe == Probe::stale) {
        name = NameLock::take(path);
        if (!name) continue;
        // Another launch may have become the instance while we waited for the lock.
        probe = hand_over(path, fitted.message);
      }
      if (probe == Probe::handed_over) return handed_over();
      if (probe == Probe::refused) {
        refused = true;
        break;
      }
      if (probe == Probe::foreign) continue;
      if (probe == Probe::stale) ::unlink(path.c_str());
      auto addr = address(path);
      if (!addr) continue;
      UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
      if (!fd) return fail(std::string("single-instance socket: ") + std::strerror(errno));
      // Owner-only from the moment it exists.
      mode_t previous = ::umask(0077);
      int bound = ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof(*addr));
      ::umask(previous);
      if (bound != 0) {
        if (errno == EADDRINUSE) break;  // bound by a launch that took no lock: try again
        continue;
      }
      struct stat info {};
      if (::listen(fd.get(), 64) != 0 || ::lstat(path.c_str(), &info) != 0) {
        std::string reason = std::strerror(errno);
        ::unlink(path.c_str());
        return fail("single-instance listen: " + reason);
      }
      auto server = std::make_shared<HandOverServer>(app, handler_, fd.get());
      if (auto started = detail::start_thread([server] { server->run(); }); !started) {
        ::unlink(path.c_str());
        return fail("cannot start the single-instance listener: " + started.error().message);
      }
      BoundSockets::instance().add(Bound{path, info.st_dev, info.st_ino});
      listener_ = std::make_unique<Listener>(Listener{std::move(fd), path});
      return std::optional<int>{};
    }
  }
  if (refused) return fail("the running instance did not take this launch");
  // No place to listen: run unguarded rather than not at all.
  return std::optional<int>{};
}

}  // namespace shell
