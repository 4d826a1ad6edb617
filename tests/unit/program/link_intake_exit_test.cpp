// A link that arrives while the process exits: the listener thread is detached, so it may call
// into link intake after exit has begun destroying static objects. The last accepted link must
// still be there; under AddressSanitizer a destroyed one is a use after free. A binary of its
// own, so that the child forked for the exit is the first to run link intake.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "headless_desktop.h"
#include "shell/builder.h"
#include "widget/link_intake.h"

namespace {

constexpr const char* identifier = "com.quillory.link-intake-exit";

// Long enough that the text lives on the heap, where a freed one is seen.
const std::string first_link = "quillory://auth?th=" + std::string(64, 'a');
const std::string late_link = "quillory://auth?th=" + std::string(64, 'b');

// Reachable from a global for the whole run, as the program's own handle is.
shell::App* exiting_app = nullptr;

// Registered before link intake first runs, so exit calls it after every static object that
// intake created has been destroyed.
void deliver_during_exit() {
  std::thread([] { quillory::handle_incoming_link(*exiting_app, late_link); }).join();
}

[[noreturn]] void accept_a_link_then_exit() {
  shell::ApplicationContext context;
  context.config.identifier = identifier;
  shell::Builder builder;
  builder.backend(std::make_shared<shell::headless::Desktop>());
  auto built = builder.build(std::move(context));
  if (!built) std::_Exit(3);
  exiting_app = new shell::App(*built);
  std::atexit(deliver_during_exit);
  quillory::handle_incoming_link(*exiting_app, first_link);
  std::exit(0);
}

TEST(LinkIntakeAtExit, ALinkDeliveredDuringExitFindsTheLastLink) {
  char folder[] = "/tmp/quillory-intake-exit-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  ::setenv("XDG_STATE_HOME", folder, 1);

  EXPECT_EXIT(accept_a_link_then_exit(), ::testing::ExitedWithCode(0), "");

  // Both links reached intake: the late one while exit was under way.
  std::ifstream in(std::filesystem::path(folder) / identifier / "links.log");
  std::vector<std::string> texts;
  for (std::string line; std::getline(in, line);) texts.push_back(line.substr(line.find(' ') + 1));
  EXPECT_EQ(texts, (std::vector<std::string>{"arrived len=83", "arrived len=83"}));
  std::filesystem::remove_all(folder);
}

}  // namespace
