// The single-instance guard over real Unix-domain sockets.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <latch>
#include <mutex>
#include <thread>

#include "headless_desktop.h"
#include "shell/detail/thread_start.h"
#include "shell/builder.h"
#include "shell/single_instance.h"
#include "single_instance_message.h"

namespace {

struct Received {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::vector<std::string>> launches;
  std::vector<std::string> cwds;
  bool wait_for(std::size_t n) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, std::chrono::seconds(5), [&] { return launches.size() >= n; });
  }
};

std::string unique_identifier() {
  static int n = 0;
  return "com.quillory.si-test." + std::to_string(::getpid()) + "-" + std::to_string(n++);
}

// What a crashed instance leaves: a socket file bound once that nobody listens on.
sockaddr_un unix_address(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, path.c_str());
  return addr;
}

bool leave_stale_socket(const std::filesystem::path& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  auto addr = unix_address(path);
  bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  ::close(fd);
  return bound;
}

// The socket and the lock file beside it.
void remove_socket(const std::filesystem::path& path) {
  std::filesystem::remove(path);
  std::filesystem::remove(path.native() + ".lock");
}

std::expected<shell::App, shell::BuildStop> build(const std::string& identifier,
                                                  Received* received) {
  shell::Builder builder;
  builder.backend(std::make_shared<shell::headless::Desktop>());
  builder.service(std::make_unique<shell::SingleInstance>(
      [received](const shell::App&, std::vector<std::string> args, std::string cwd) {
        if (!received) return;
        std::lock_guard lock(received->mutex);
        received->launches.push_back(std::move(args));
        received->cwds.push_back(std::move(cwd));
        received->cv.notify_all();
      }));
  shell::ApplicationContext context;
  context.config.identifier = identifier;
  return builder.build(std::move(context));
}

TEST(SingleInstanceMessage, RoundTripsBytesAndRejectsDamage) {
  std::vector<std::string> args{"quillory", "quillory://auth?th=x", std::string("\xff\x00z", 3)};
  auto encoded = shell::single_instance::encode(args, "/home/u");
  auto decoded = shell::single_instance::decode(encoded);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->arguments, args);
  EXPECT_EQ(decoded->cwd, "/home/u");
  EXPECT_FALSE(shell::single_instance::decode(encoded.substr(0, encoded.size() - 1)));
  EXPECT_FALSE(shell::single_instance::decode(encoded + "x"));
  EXPECT_FALSE(shell::single_instance::decode("XXXX" + encoded.substr(4)));
  std::string huge_count = encoded.substr(0, 4) + std::string("\xff\xff\xff\x7f", 4);
  EXPECT_FALSE(shell::single_instance::decode(huge_count));
}

// What a launch too large for one message still carries: the program, its link, then what fits,
// in their order.
TEST(SingleInstanceMessage, ALaunchOverTheLimitKeepsTheLinkAndWhatFits) {
  namespace si = shell::single_instance;
  auto is_link = [](std::string_view a) { return a.starts_with("quillory:"); };
  const std::string link = "quillory://auth?th=x";
  const std::string big(si::max_message / 2, 'b');
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> carried;
    std::size_t left_out;
  };
  std::vector<std::string> many(si::max_arguments + 10, "a");
  many.push_back(link);
  std::vector<std::string> many_carried(si::max_arguments - 1, "a");  // the program, then others
  many_carried.push_back(link);
  const Case cases[] = {
      {"fits whole", {"prog", "--x", link}, {"prog", "--x", link}, 0},
      {"too many bytes", {"prog", big, "s", big, link, "t"}, {"prog", big, "s", link, "t"}, 1},
      {"too many arguments", many, many_carried, 11},
      {"no link", {"prog", big, big, "s"}, {"prog", big, "s"}, 1},
  };
  for (const auto& c : cases) {
    auto fitted = si::fit(c.arguments, "/home/u", is_link);
    EXPECT_LE(fitted.message.size(), si::max_message) << c.name;
    auto decoded = si::decode(fitted.message);
    ASSERT_TRUE(decoded.has_value()) << c.name;
    EXPECT_EQ(decoded->arguments, c.carried) << c.name;
    EXPECT_EQ(decoded->cwd, "/home/u") << c.name;
    EXPECT_EQ(fitted.left_out, c.left_out) << c.name;
    EXPECT_EQ(fitted.left_out + decoded->arguments.size(), c.arguments.size()) << c.name;
  }
}

TEST(SingleInstance, SocketPathFromIdentifier) {
  EXPECT_EQ(shell::SingleInstance::socket_path("com.quillory.desktop"),
            "/tmp/com_quillory_desktop_si.sock");
  EXPECT_EQ(shell::SingleInstance::socket_path("a-b.c"), "/tmp/a_b_c_si.sock");
}

TEST(SingleInstance, SecondLaunchHandsOverAndEndsWithZero) {
  auto identifier = unique_identifier();
  Received received;
  auto first = build(identifier, &received);
  ASSERT_TRUE(first.has_value());
  auto path = shell::SingleInstance::socket_path(identifier);
  struct stat info{};
  ASSERT_EQ(::lstat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u) << "owner-only";

  auto second = build(identifier, nullptr);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().exit_code, 0);
  EXPECT_TRUE(second.error().message.empty());
  ASSERT_TRUE(received.wait_for(1));
  EXPECT_FALSE(received.launches[0].empty());  // this process's own arguments
  EXPECT_EQ(received.cwds[0], std::filesystem::current_path().string());
  remove_socket(path);
}

TEST(SingleInstance, StaleSocketOfACrashedInstanceIsTakenOver) {
  auto identifier = unique_identifier();
  auto path = shell::SingleInstance::socket_path(identifier);
  ASSERT_TRUE(leave_stale_socket(path));

  Received received;
  auto first = build(identifier, &received);
  ASSERT_TRUE(first.has_value()) << "took the stale socket over";
  auto second = build(identifier, nullptr);
  ASSERT_FALSE(second.has_value());
  EXPECT_TRUE(received.wait_for(1));
  remove_socket(path);
}

// Launches that all find the socket of a crashed instance: exactly one takes it over, the others
// hand over to it.
TEST(SingleInstance, LaunchesRacingForAStaleSocketMakeOneInstance) {
  constexpr int rounds = 50;
  constexpr int launches = 64;
  static std::mutex kept_mutex;
  static std::vector<shell::App> kept;
  std::vector<int> instances;
  for (int round = 0; round < rounds; ++round) {
    auto identifier = unique_identifier();
    auto path = shell::SingleInstance::socket_path(identifier);
    ASSERT_TRUE(leave_stale_socket(path));

    Received received;
    std::latch go(launches);
    std::atomic<int> first{0}, handed_over{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < launches; ++i) {
      threads.emplace_back([&] {
        go.arrive_and_wait();
        auto app = build(identifier, &received);
        if (app) {
          ++first;
          // Kept listening for the rest of the test, as a running instance would.
          std::lock_guard lock(kept_mutex);
          kept.push_back(std::move(*app));
        } else if (app.error().exit_code == 0) {
          ++handed_over;
        }
      });
    }
    for (auto& thread : threads) thread.join();
    instances.push_back(first.load());
    EXPECT_EQ(first + handed_over, launches);
    EXPECT_TRUE(received.wait_for(static_cast<std::size_t>(handed_over.load())));
    remove_socket(path);
  }
  EXPECT_EQ(instances, std::vector<int>(rounds, 1));
}

// A client that says nothing, or keeps sending a byte now and then, is closed once its time is
// up instead of holding a place for ever.
TEST(SingleInstance, SilentAndDrippingClientsAreClosedAfterTheirDeadline) {
  auto identifier = unique_identifier();
  Received received;
  auto first = build(identifier, &received);
  ASSERT_TRUE(first.has_value());
  auto path = shell::SingleInstance::socket_path(identifier);
  auto connect = [&] {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    auto addr = unix_address(path);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    return fd;
  };
  int silent = connect(), dripping = connect();
  const auto start = std::chrono::steady_clock::now();
  std::optional<double> silent_closed, dripping_closed;
  auto closed = [](int fd) {
    char c;
    return ::recv(fd, &c, 1, MSG_DONTWAIT) == 0;
  };
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(6) &&
         !(silent_closed && dripping_closed)) {
    if (!dripping_closed) (void)::send(dripping, "Q", 1, MSG_NOSIGNAL);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::chrono::duration<double> now = std::chrono::steady_clock::now() - start;
    if (!silent_closed && closed(silent)) silent_closed = now.count();
    if (!dripping_closed && closed(dripping)) dripping_closed = now.count();
  }
  EXPECT_TRUE(silent_closed.has_value());
  EXPECT_TRUE(dripping_closed.has_value());
  ::close(silent);
  ::close(dripping);
  remove_socket(path);
}

// A listener that cannot be started ends the build as a failure, and leaves no socket that a
// later launch would hand over to.
TEST(SingleInstance, AListenerThatCannotStartFailsTheBuild) {
  auto identifier = unique_identifier();
  shell::detail::fail_thread_starts(EAGAIN);
  auto app = build(identifier, nullptr);
  shell::detail::fail_thread_starts(0);
  ASSERT_FALSE(app.has_value());
  EXPECT_EQ(app.error().exit_code, 101);
  EXPECT_EQ(app.error().message,
            "cannot start the single-instance listener: Resource temporarily unavailable");
  EXPECT_FALSE(std::filesystem::exists(shell::SingleInstance::socket_path(identifier)));
  remove_socket(shell::SingleInstance::socket_path(identifier));
}

// A socket that another user holds in /tmp never receives our arguments; the guard listens in
// our own runtime folder instead.
TEST(SingleInstance, AnotherUsersSocketIsNeverContacted) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to create a socket owned by another user";
  auto identifier = unique_identifier();
  auto path = shell::SingleInstance::socket_path(identifier);
  int foreign = ::socket(AF_UNIX, SOCK_STREAM, 0);
  auto addr = unix_address(path);
  ASSERT_EQ(::bind(foreign, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ASSERT_EQ(::listen(foreign, 4), 0);
  ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);

  char runtime[] = "/tmp/si-runtime-XXXXXX";
  ASSERT_NE(::mkdtemp(runtime), nullptr);
  ::setenv("XDG_RUNTIME_DIR", runtime, 1);
  Received received;
  auto first = build(identifier, &received);
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(runtime) / path.filename()));
  auto second = build(identifier, nullptr);
  ASSERT_FALSE(second.has_value()) << "handed over through the runtime folder";
  EXPECT_TRUE(received.wait_for(1));

  // Nothing ever connected to the foreign socket.
  ::fcntl(foreign, F_SETFL, O_NONBLOCK);
  EXPECT_LT(::accept(foreign, nullptr, nullptr), 0);
  ::close(foreign);
  ::unsetenv("XDG_RUNTIME_DIR");
  remove_socket(path);
  std::filesystem::remove_all(runtime);
}

}  // namespace
