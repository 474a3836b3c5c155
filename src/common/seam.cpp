/*
 * Keeps one process-wide list of seams, which each seam joins in its constructor, and saves,
 * clears or restores them through SeamBase's virtual methods.
 */
#include "common/seam.h"

namespace vexaro {

namespace {

struct Registry {
    std::mutex mu;
    std::vector<SeamBase*> seams;
};

// Leaked, like the seams it lists.
Registry& registry() {
    // Built on first use, so a seam constructed during static initialisation finds it ready.
    static auto* r = new Registry;
    return *r;
}

}  // namespace

SeamBase::SeamBase() {
    auto& r = registry();
    std::lock_guard lock(r.mu);
    r.seams.push_back(this);
}

SeamSnapshot SeamSnapshot::take() {
    SeamSnapshot snapshot;
    auto& r = registry();
    std::lock_guard lock(r.mu);
    for (auto* seam : r.seams) snapshot.saved_.emplace_back(seam, seam->save());
    return snapshot;
}

void SeamSnapshot::clear_all() {
    std::vector<SeamBase*> seams;
    {
        auto& r = registry();
        std::lock_guard lock(r.mu);
        // Copied so that no old value is destroyed under the registry lock.
        seams = r.seams;
    }
    for (auto* seam : seams) seam->clear();
}

void SeamSnapshot::restore() const {
    for (const auto& [seam, saved] : saved_) seam->restore(saved);
}

}  // namespace vexaro
