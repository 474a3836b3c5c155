#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace vexaro {

// Runs the handlers of slow requests (the health check starts the agent and
// fetches the catalogue) one at a time on a thread of their own, so that the
// serving thread goes on answering the page and the probes meanwhile. The
// thread starts with the first such request; ending the lane waits for the
// job under way and drops the ones not started.
class SlowLane {
  public:
    SlowLane() = default;
    SlowLane(const SlowLane&) = delete;
    SlowLane& operator=(const SlowLane&) = delete;
    ~SlowLane();

    // Called on the serving thread only.
    void add(std::function<void()> job);

  private:
    void work();

    std::mutex mu_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;  // guarded by mu_
    bool stopping_ = false;                   // guarded by mu_
    std::thread thread_;
};

}  // namespace vexaro
