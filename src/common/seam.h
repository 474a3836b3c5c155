#pragma once
// A replacement a test may install for one outside effect, declared beside
// the code it serves (the window's message boxes in gui/prompts.h, say). An
// empty value means the real behaviour: the program itself never sets one
// and pays one atomic load per look.
//
// Every seam is registered when the program starts, so the test sandbox can
// save them all when a test begins and put them back when it ends
// (SeamSnapshot), and no test leaves a replacement behind for the next.

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace vexaro {

class SeamBase {
  public:
    SeamBase(const SeamBase&) = delete;
    SeamBase& operator=(const SeamBase&) = delete;

  protected:
    SeamBase();
    // Seams are leaked, never destroyed: detached threads may look at one
    // while the process runs its exit handlers.
    ~SeamBase() = default;

  private:
    friend class SeamSnapshot;
    virtual std::shared_ptr<void> save() const = 0;
    virtual void restore(const std::shared_ptr<void>& saved) = 0;
    virtual void clear() = 0;
};

template <class T>
class Seam final : public SeamBase {
  public:
    // The replacement as it stands now (a copy, so it may be called outside
    // any lock); T{} when none is installed.
    T get() const {
        if (!installed_.load(std::memory_order_acquire)) return T{};
        std::lock_guard lock(mu_);
        return value_;
    }
    // The old value is destroyed outside the lock, since whatever it holds
    // may look at a seam as it goes.
    template <class V>
    void set(V&& value) {
        T replacement(std::forward<V>(value));
        std::lock_guard lock(mu_);
        std::swap(value_, replacement);
        installed_.store(true, std::memory_order_release);
    }

  private:
    std::shared_ptr<void> save() const override {
        std::lock_guard lock(mu_);
        return std::make_shared<T>(value_);
    }
    void restore(const std::shared_ptr<void>& saved) override {
        set(*std::static_pointer_cast<T>(saved));
    }
    void clear() override { set(T{}); }

    mutable std::mutex mu_;
    T value_{};
    std::atomic<bool> installed_{false};
};

// Defines a leaked seam: `VEXARO_SEAM(Seam<F>, name);` in a .cpp, with
// `extern Seam<F>& name;` in its header.
#define VEXARO_SEAM(type, name) type& name = *new type

// Every seam's value at one moment.
class SeamSnapshot {
  public:
    static SeamSnapshot take();
    // Every seam back to the real behaviour.
    static void clear_all();
    void restore() const;

  private:
    std::vector<std::pair<SeamBase*, std::shared_ptr<void>>> saved_;
};

}  // namespace vexaro
