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

  // Tasks block (an update check waits on the network), so a task that finds no idle worker
  // gets a new one instead of queueing behind a long one.
  void spawn(std::function<void()> task) {
    bool grow = false;
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
      grow = idle_ < tasks_.size();
      if (grow) ++idle_;
    }
    if (grow) {
      std::thread([this] { work(); }).detach();
    } else {
      ready_.notify_one();
    }
  }

 private:
  Runtime() = default;

  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ready_.wait(lock, [this] { return !tasks_.empty(); });
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      --idle_;
      lock.unlock();
      task();
      lock.lock();
      ++idle_;
    }
  }

  std::mutex mutex_;
  std::size_t idle_ = 0;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
};

}  // namespace

void spawn(std::function<void()> task) { Runtime::instance().spawn(std::move(task)); }

}  // namespace shell
