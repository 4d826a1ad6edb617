// The link log: line format, folders, failures, what is not a file and concurrent writers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <thread>

#include "program_harness.h"
#include "widget/link_log.h"

namespace {

TEST(LinkLogLine, Format) {
  EXPECT_EQ(quillory::link_log_line(1767225600, "start 0.1.6"), "1767225600 start 0.1.6\n");
  EXPECT_EQ(quillory::link_log_line(0, ""), "0 \n");
  EXPECT_EQ(quillory::link_log_line(-5, "x"), "0 x\n");
  EXPECT_EQ(quillory::link_log_line(7, "a\nb"), "7 a\nb\n");
}

std::string read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(LinkLog, CreatesFoldersAppendsAndStaysSilentOnFailure) {
  quillory::testing::ProgramHarness harness;
  ASSERT_TRUE(harness.start());  // writes "start 0.1.6"
  auto file = harness.log_file();
  quillory::append_link_log(harness.app(), "arrived len=3");
  EXPECT_EQ(harness.log_texts(), (std::vector<std::string>{"start 0.1.6", "arrived len=3"}));
  auto text = read(file);
  auto now = std::time(nullptr);
  auto stamp = std::stoll(text.substr(0, text.find(' ')));
  EXPECT_LE(std::llabs(stamp - now), 5);

  // Removed while running: folder and file come back.
  std::filesystem::remove_all(file.parent_path());
  quillory::append_link_log(harness.app(), "again");
  EXPECT_EQ(harness.log_texts(), (std::vector<std::string>{"again"}));

  // A read-only folder: the call returns and the file is unchanged.
  if (::geteuid() != 0) {
    std::filesystem::remove(file);
    ::chmod(file.parent_path().c_str(), 0500);
    quillory::append_link_log(harness.app(), "dropped");
    EXPECT_FALSE(std::filesystem::exists(file));
    ::chmod(file.parent_path().c_str(), 0700);
  }
  // A directory where the file should be: dropped, no crash.
  std::filesystem::remove(file);
  std::filesystem::create_directory(file);
  quillory::append_link_log(harness.app(), "dropped");
  EXPECT_TRUE(std::filesystem::is_directory(file));
  // A FIFO: with a reader the line is not fed to it, and without one the open does not wait.
  std::filesystem::remove(file);
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  int reader = ::open(file.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  quillory::append_link_log(harness.app(), "dropped");
  char byte = 0;
  ASSERT_LE(::read(reader, &byte, 1), 0);
  ::close(reader);
  quillory::append_link_log(harness.app(), "dropped");
  EXPECT_EQ(std::filesystem::status(file).type(), std::filesystem::file_type::fifo);
}

TEST(LinkLog, ConcurrentWritersKeepLinesWhole) {
  quillory::testing::ProgramHarness harness;
  ASSERT_TRUE(harness.start());
  constexpr int threads = 16, lines = 200;
  std::vector<std::thread> writers;
  for (int t = 0; t < threads; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < lines; ++i) {
        quillory::append_link_log(harness.app(), "writer " + std::to_string(t) + " line " +
                                                     std::to_string(i) + std::string(300, 'x'));
      }
    });
  }
  for (auto& w : writers) w.join();
  auto texts = harness.log_texts();
  ASSERT_EQ(texts.size(), 1u + threads * lines);
  std::set<std::string> seen(texts.begin() + 1, texts.end());
  EXPECT_EQ(seen.size(), std::size_t(threads * lines));
  for (auto it = texts.begin() + 1; it != texts.end(); ++it) {
    EXPECT_TRUE(it->starts_with("writer ") && it->ends_with(std::string(300, 'x'))) << *it;
  }
}

}  // namespace
