// The single-instance guard over real Unix-domain sockets.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "headless_desktop.h"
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
  std::filesystem::remove(path);
}

TEST(SingleInstance, StaleSocketOfACrashedInstanceIsTakenOver) {
  auto identifier = unique_identifier();
  auto path = shell::SingleInstance::socket_path(identifier);
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ::close(fd);  // bound, never listened: nobody answers

  Received received;
  auto first = build(identifier, &received);
  ASSERT_TRUE(first.has_value()) << "took the stale socket over";
  auto second = build(identifier, nullptr);
  ASSERT_FALSE(second.has_value());
  EXPECT_TRUE(received.wait_for(1));
  std::filesystem::remove(path);
}

// A socket that another user holds in /tmp never receives our arguments; the guard listens in
// our own runtime folder instead.
TEST(SingleInstance, AnotherUsersSocketIsNeverContacted) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to create a socket owned by another user";
  auto identifier = unique_identifier();
  auto path = shell::SingleInstance::socket_path(identifier);
  int foreign = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, path.c_str());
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
  std::filesystem::remove(path);
  std::filesystem::remove_all(runtime);
}

}  // namespace
