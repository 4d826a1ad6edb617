#include "shell/async.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace shell {

namespace {

// Never destroyed: workers may still be waiting when the process exits.
class Runtime {
 public:
  static Runtime& instance() {
    static Runtime* runtime = new Runtime();
    return *runtime;
  }

  void spawn(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    ready_.notify_one();
  }

 private:
  static constexpr int kWorkers = 4;

  Runtime() {
    for (int i = 0; i < kWorkers; ++i) std::thread([this] { work(); }).detach();
  }

  void work() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !tasks_.empty(); });
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
};

}  // namespace

void spawn(std::function<void()> task) { Runtime::instance().spawn(std::move(task)); }

}  // namespace shell
