/*
 * Passes jobs through a mutex-guarded queue to one worker, which sleeps while it is empty.
 */
#include "web/slow_lane.h"

#include <utility>

namespace vexaro {

SlowLane::~SlowLane() {
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
    }
    wake_.notify_one();
    // Not joinable if no job was ever added.
    if (thread_.joinable()) thread_.join();
}

void SlowLane::add(std::function<void()> job) {
    {
        std::lock_guard lock(mu_);
        jobs_.push_back(std::move(job));
    }
    if (!thread_.joinable()) thread_ = std::thread([this] { work(); });
    wake_.notify_one();
}

void SlowLane::work() {
    std::unique_lock lock(mu_);
    while (true) {
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (stopping_) return;
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        job();
        // Destroys the job's captures before relocking; otherwise their destructors would run with
        // the mutex held.
        job = nullptr;
        lock.lock();
    }
}

}  // namespace vexaro
