#include "common/test_hooks.h"

namespace vexaro {

namespace detail {

std::atomic<bool> g_test_hooks_set{false};

std::mutex& test_hooks_mutex() {
    static std::mutex mu;
    return mu;
}

TestHooks& test_hooks_storage() {
    // Leaked: detached threads may still look at a hook while the process
    // runs its exit handlers.
    static auto* hooks = new TestHooks;
    return *hooks;
}

}  // namespace detail

TestHooks test_hooks() {
    std::lock_guard lock(detail::test_hooks_mutex());
    return detail::test_hooks_storage();
}

void set_test_hooks(TestHooks hooks) {
    std::lock_guard lock(detail::test_hooks_mutex());
    std::swap(detail::test_hooks_storage(), hooks);  // the old ones go after the lock
    detail::g_test_hooks_set.store(true, std::memory_order_release);
}

}  // namespace vexaro
