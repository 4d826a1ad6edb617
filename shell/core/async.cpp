#include "shell/async.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "shell/detail/thread_start.h"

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
    std::uint64_t id = 0;
    {
      std::lock_guard lock(mutex_);
      id = next_id_++;
      tasks_.push_back(Task{id, std::move(task)});
      grow = idle_ < tasks_.size();
      if (grow) ++idle_;
    }
    if (!grow) {
      ready_.notify_one();
      return;
    }
    if (detail::start_thread([this] { work(); })) return;
    // No worker for it: the task is dropped (released unrun) unless a busy worker that came
    // free took it meanwhile.
    std::function<void()> dropped;
    {
      std::lock_guard lock(mutex_);
      --idle_;
      auto it = std::ranges::find(tasks_, id, &Task::id);
      if (it != tasks_.end()) {
        dropped = std::move(it->run);
        tasks_.erase(it);
      }
    }
  }

 private:
  Runtime() = default;

  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ready_.wait(lock, [this] { return !tasks_.empty(); });
      auto task = std::move(tasks_.front().run);
      tasks_.pop_front();
      --idle_;
      lock.unlock();
      task();
      lock.lock();
      ++idle_;
    }
  }

  struct Task {
    std::uint64_t id;
    std::function<void()> run;
  };

  std::mutex mutex_;
  std::size_t idle_ = 0;
  std::uint64_t next_id_ = 0;
  std::condition_variable ready_;
  std::deque<Task> tasks_;
};

}  // namespace

void spawn(std::function<void()> task) { Runtime::instance().spawn(std::move(task)); }

}  // namespace shell
