// The profile list of the main window: notice strip, custom card, the
// profile cards and their endpoint probes.
#include "gui/profile_list.h"

#include <QColor>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "common/text.h"
#include "gui/dark_button.h"
#include "gui/gui_support.h"
#include "gui/profile_card.h"
#include "gui/theme.h"
#include "profiles/probe.h"

namespace vexaro {

namespace {

// Only an empty string counts as missing: or_default("", "default") gives "default", while a value
// of blanks is kept as it is.
std::string or_default(const std::string& value, const std::string& fallback) {
    return value.empty() ? fallback : value;
}

}  // namespace

// The new set is built before the lock is taken, so the mutex covers little more than a pointer
// swap. Published sets are const and replaced whole, never edited, so a reader still holding the
// previous one can finish with it.
void ShownCards::publish(std::set<std::string> ids) {
    auto fresh = std::make_shared<const std::set<std::string>>(std::move(ids));
    std::lock_guard lock(mu_);
    ids_ = std::move(fresh);
}

// The result is never null: ids_ starts as an empty set and publish() always stores a new one. The
// caller may read it after the lock is released.
std::shared_ptr<const std::set<std::string>> ShownCards::get() const {
    std::lock_guard lock(mu_);
    return ids_;
}

// Looks in one snapshot, which the temporary pointer keeps alive for the whole expression. The
// answer can be out of date as soon as it is returned, so a probe result still has to pass the
// lookup in set_ping_text().
bool ShownCards::contains(const std::string& id) const { return get()->count(id) > 0; }

ProfileList::ProfileList(QWidget* parent, Actions actions)
    : QWidget(parent), actions_(std::move(actions)) {
    setObjectName("profiles_container");
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    // With no margins and no spacing of its own, the gaps in the list come from the addSpacing()
    // calls around each strip and card.
    layout_->setSpacing(0);
}

void ProfileList::show_placeholder() {
    clear();
    auto* label = make_label(this, "⏳ Đang tải danh sách server...", ui_font(10), c_muted, c_bg,
                             "profiles_placeholder");
    label->setAlignment(Qt::AlignCenter);
    layout_->addWidget(label);
}

// Forgets the cards and publishes an empty set before taking the widgets down, so a probe loop
// that is still running skips its remaining ids and late results find no card to write to.
void ProfileList::clear() {
    cards_.clear();
    shown_->publish({});
    // takeAt() hands the item over to this loop. Spacers have no widget, and deleting an item does
    // not delete the widget it held, so the two are disposed of separately.
    while (QLayoutItem* item = layout_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Deleted later: a card's own button may be the one whose click
            // started this refresh.
            w->hide();
            // Detached at once, so the old card is no longer a child of the list while it waits
            // for the event loop to delete it.
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
}

// Must run on the UI thread, as it creates widgets. The order of the calls is the order on screen:
// notice, custom card, then the profiles.
void ProfileList::rebuild(const WindowState& s) {
    clear();
    if (!s.effective.notice.empty()) add_notice_strip(s.effective.notice);
    if (s.active == "custom") add_custom_card(s.cfg);

    std::set<std::string> shown;
    for (const auto& profile : s.effective.profiles) {
        // A profile needs both flags, even when it is the active one. With a and c usable and b
        // disabled, the cards are a, c and the published set is {a, c}.
        if (!profile.enabled || !profile.allowed) continue;
        add_profile_card(profile.id, profile, profile.id == s.active, s.cfg);
        shown.insert(profile.id);
    }
    shown_->publish(std::move(shown));
    // A fresh copy replaces the pointer instead of changing the old object, because a probe thread
    // may still be walking the previous snapshot.
    profiles_ = std::make_shared<const EffectiveProfiles>(s.effective);
}

void ProfileList::add_notice_strip(const std::string& notice) {
    auto* strip = new QFrame(this);
    strip->setObjectName("notice_strip");
    // The selector names this one frame, so its rule does not spread to the label inside.
    strip->setStyleSheet("QFrame#notice_strip { background-color: #1e293b; border: none; }");
    auto* layout = new QVBoxLayout(strip);
    layout->setContentsMargins(10, 6, 10, 6);
    auto* label =
        make_label(strip, "📢 " + notice, ui_font(9), "#38bdf8", "#1e293b", "notice_label");
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(label);
    layout_->addWidget(strip);
    layout_->addSpacing(10);
}

void ProfileList::add_custom_card(const ParsedConfig& cfg) {
    const std::string bg = "#1e293b";
    QFrame* card = make_card(this, "card_custom", bg, "2px solid #eab308");
    // The cast relies on make_card() having given the card a vertical layout.
    auto* layout = static_cast<QVBoxLayout*>(card->layout());

    auto* top = new QHBoxLayout();
    top->setSpacing(0);
    top->addWidget(padded_label(card, "⚙️ CẤU HÌNH TÙY CHỈNH HIỆN TẠI (CODEX)",
                                ui_font(9, true), "#ffffff", "#ca8a04", 8, 2, "custom_badge"));
    top->addStretch(1);
    top->addWidget(padded_label(card, "✓ Đang chạy trong Codex", ui_font(9, true), "#34d399",
                                "#065f46", 8, 2, "custom_running"));
    layout->addLayout(top);

    layout->addSpacing(6);
    auto* name = make_label(card, or_default(cfg.name, "Cấu hình tùy chỉnh cá nhân"),
                            ui_font(12, true), "#ffffff", bg, "custom_name");
    name->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(name);
    layout->addSpacing(2);

    auto* desc =
        make_label(card,
                   "Codex hiện đang sử dụng endpoint hoặc cấu hình riêng. Bạn có thể giữ nguyên "
                   "hoặc chọn server bên dưới để chuyển đổi.",
                   ui_font(9), c_muted, bg, "custom_desc");
    desc->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Unwrapped: a line longer than the card is cut at its edge.
    desc->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(desc);

    layout->addSpacing(6);
    // With all fields empty the line below reads "Model: default  |  Tier: default  |  Endpoint:
    // N/A".
    const std::string endpoint = cfg.base_url.empty() ? "N/A" : utf8_prefix(cfg.base_url, 42);
    auto* model = make_label(card,
                             "Model: " + or_default(cfg.model, "default") +
                                 "  |  Tier: " + or_default(cfg.service_tier, "default") +
                                 "  |  Endpoint: " + endpoint,
                             mono_font(9), "#facc15", bg, "custom_model");
    model->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(model);

    layout_->addSpacing(6);
    layout_->addWidget(card);
    layout_->addSpacing(6);
}

void ProfileList::add_profile_card(const std::string& id, const ProfileView& profile, bool active,
                                   const ParsedConfig& cfg) {
    ProfileCard::Actions actions;
    // The id is captured by value: the reference parameter belongs to the state passed to
    // rebuild(), while the button callbacks run later.
    actions.test_ping = [this, id] { test_single_ping(id); };
    actions.on_switch = [this, id] {
        if (actions_.on_switch) actions_.on_switch(id);
    };
    actions.open_manager = [this] {
        if (actions_.open_manager) actions_.open_manager();
    };
    auto* card = new ProfileCard(this, id, profile, active, cfg, std::move(actions));
    // Should two profiles share an id, both cards are drawn but the later one takes the entry and
    // receives the probe text.
    cards_[id] = card;
    layout_->addSpacing(6);
    layout_->addWidget(card);
    layout_->addSpacing(6);
}

// Matches by id, not by card: a result that arrives after a refresh goes to the new card of the
// same id, or is dropped if there is none.
void ProfileList::set_ping_text(const std::string& pid, const std::string& text) {
    const auto it = cards_.find(pid);
    if (it == cards_.end() || !it->second) return;  // that card is gone
    it->second->set_ping_text(text);
}

void ProfileList::test_single_ping(const std::string& pid) {
    set_ping_text(pid, "⏳ Đang test...");
    // The background task only carries this pointer along. It is tested inside the posted call, on
    // the UI thread where the list lives, so a list destroyed during the probe is noticed there.
    QPointer<ProfileList> self(this);
    run_in_background([self, pid] {
        const std::string status =
            ping_endpoint(RemoteConfigManager::fetch_effective_profiles(), pid).status;
        post_to_ui([self, pid, status] {
            if (self) self->set_ping_text(pid, status);
        });
    });
}

// Probes one profile after another in a single background task. The task holds its own references
// to the id set and the snapshot, so it reads neither through the list, which may be rebuilt or
// destroyed meanwhile. Before the first rebuild the snapshot is empty and nothing is probed.
void ProfileList::async_ping_all() {
    QPointer<ProfileList> self(this);
    const std::shared_ptr<ShownCards> shown = shown_;
    const std::shared_ptr<const EffectiveProfiles> effective = profiles_;
    run_in_background([self, shown, effective] {
        for (const auto& profile : effective->profiles) {
            const std::string& id = profile.id;
            // Cards come and go with refreshes; ask again at every turn.
            if (!shown->contains(id)) continue;
            const std::string status = ping_endpoint(*effective, id).status;
            post_to_ui([self, id, status] {
                if (self) self->set_ping_text(id, status);
            });
        }
    });
}

}  // namespace vexaro
