// The profile list of the main window: notice strip, custom card, profile
// cards, the status banner and the endpoint probes.
#include "gui/profile_list.h"

#include <QColor>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "common/text.h"
#include "gui/dark_button.h"
#include "gui/gui_support.h"
#include "gui/theme.h"
#include "profiles/probe.h"

namespace vexaro {

std::string member_or(const Profile& p, const char* key, const std::string& fallback) {
    if (!p.is_object()) return fallback;
    const auto it = p.find(key);
    if (it == p.end() || it->is_null()) return fallback;
    if (it->is_string()) return it->get<std::string>();
    return it->dump(-1, ' ', false, Json::error_handler_t::replace);
}

namespace {

std::string or_default(const std::string& value, const std::string& fallback) {
    return value.empty() ? fallback : value;
}

QFrame* make_card(QWidget* parent, const std::string& name, const std::string& bg,
                  const std::string& border) {
    auto* card = new QFrame(parent);
    card->setObjectName(qstr(name));
    card->setStyleSheet(QString("QFrame#%1 { background-color: %2; border: %3; }")
                            .arg(qstr(name), qstr(bg), qstr(border)));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(0);
    return card;
}

QLabel* padded_label(QWidget* parent, const std::string& text, const QFont& font,
                     const std::string& fg, const std::string& bg, int padx, int pady,
                     const std::string& name) {
    auto* label = make_label(parent, text, font, fg, bg);
    label->setObjectName(qstr(name));
    label->setStyleSheet(label_style(fg, bg, padx, pady));
    return label;
}

}  // namespace

void ShownCards::publish(std::set<std::string> ids) {
    auto fresh = std::make_shared<const std::set<std::string>>(std::move(ids));
    std::lock_guard lock(mu_);
    ids_ = std::move(fresh);
}

std::shared_ptr<const std::set<std::string>> ShownCards::get() const {
    std::lock_guard lock(mu_);
    return ids_;
}

bool ShownCards::contains(const std::string& id) const { return get()->count(id) > 0; }

ProfileList::ProfileList(QWidget* parent, Actions actions)
    : QWidget(parent), actions_(std::move(actions)) {
    setObjectName("profiles_container");
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
}

void ProfileList::show_placeholder() {
    clear();
    auto* label = make_label(this, "⏳ Đang tải danh sách server...", ui_font(10), c_muted, c_bg,
                             "profiles_placeholder");
    label->setAlignment(Qt::AlignCenter);
    layout_->addWidget(label);
}

void ProfileList::clear() {
    ping_vars_.clear();
    shown_->publish({});
    while (QLayoutItem* item = layout_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Deleted later: a card's own button may be the one whose click
            // started this refresh.
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
}

void ProfileList::rebuild(const WindowState& s) {
    clear();
    if (!s.effective.notice.empty()) add_notice_strip(s.effective.notice);
    if (s.active == "custom") add_custom_card(s.cfg);

    std::set<std::string> shown;
    for (const auto& [id, profile] : s.effective.profiles.items()) {
        if (!profile_enabled(profile) || !profile_allowed(profile)) continue;
        add_profile_card(id, profile, id == s.active, s.cfg);
        shown.insert(id);
    }
    shown_->publish(std::move(shown));
    profiles_ = std::make_shared<const EffectiveProfiles>(s.effective);
}

void ProfileList::add_notice_strip(const std::string& notice) {
    auto* strip = new QFrame(this);
    strip->setObjectName("notice_strip");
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

void ProfileList::add_profile_card(const std::string& id, const Profile& profile, bool active,
                                   const ParsedConfig& cfg) {
    const std::string bg = active ? c_card_active : c_card;
    QFrame* card = make_card(this, "card_" + id, bg,
                             active ? "2px solid #3b82f6" : std::string("1px solid ") + c_border);
    card->setProperty("active", active);
    auto* layout = static_cast<QVBoxLayout*>(card->layout());

    const std::string name = member_or(profile, "name", "");
    std::string badge_color = member_or(profile, "badge_color", c_accent);
    // A colour the toolkit cannot read would also break the style sheet.
    if (!QColor::isValidColorName(qstr(badge_color))) badge_color = c_accent;

    auto* top = new QHBoxLayout();
    top->setSpacing(0);
    auto* badge = padded_label(card, member_or(profile, "badge", name), ui_font(9, true), "#ffffff",
                               badge_color, 8, 2, "badge_" + id);
    top->addWidget(badge);
    top->addStretch(1);
    auto* ping = make_label(card, "Ping: --", ui_font(8), c_muted, bg);
    ping->setObjectName(qstr("ping_" + id));
    // A text wider than the card is cut at its edge instead of widening the
    // card, which would leave the wrapped description too few lines.
    for (QLabel* l : {badge, ping}) {
        l->setMinimumWidth(1);
        l->setToolTip(l->text());
    }
    top->addWidget(ping);
    layout->addLayout(top);
    ping_vars_[id] = ping;

    layout->addSpacing(6);
    auto* title = make_label(card, name, ui_font(12, true), "#ffffff", bg);
    title->setObjectName(qstr("name_" + id));
    title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    title->setToolTip(qstr(name));
    layout->addWidget(title);
    layout->addSpacing(2);

    auto* desc = make_label(card, member_or(profile, "desc", ""), ui_font(9), c_muted, bg);
    desc->setObjectName(qstr("desc_" + id));
    desc->setWordWrap(true);
    desc->setMaximumWidth(640);
    desc->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(desc);

    std::string model = member_or(profile, "model", "default");
    std::string tier = member_or(profile, "service_tier", "default");
    if (active) {
        if (!cfg.model.empty()) model = cfg.model;
        if (!cfg.service_tier.empty()) tier = cfg.service_tier;
    }
    layout->addSpacing(6);
    auto* line = make_label(card,
                            "Model: " + model + "  |  Tier: " + tier + "  |  Endpoint: " +
                                utf8_prefix(member_or(profile, "endpoint", "N/A"), 38),
                            mono_font(9), "#38bdf8", bg);
    line->setObjectName(qstr("model_" + id));
    line->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(line);

    layout->addSpacing(8);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(0);
    buttons->addStretch(1);
    auto* ping_button = new DarkButton(card, {{"text", "📶 Test Ping"},
                                              {"font", ui_font(9, true)},
                                              {"fg", "#38bdf8"},
                                              {"bg", "#334155"},
                                              {"padx", 10},
                                              {"pady", 3},
                                              {"cursor", "hand2"},
                                              {"command", [this, id] { test_single_ping(id); }}});
    ping_button->setObjectName(qstr("ping_btn_" + id));
    buttons->addSpacing(4);
    buttons->addWidget(ping_button);
    buttons->addSpacing(4);
    if (id == "official") {
        auto* manage = new DarkButton(card, {{"text", "👤 Quản Lý Nick Gốc"},
                                             {"font", ui_font(9)},
                                             {"fg", "#ffffff"},
                                             {"bg", "#334155"},
                                             {"padx", 10},
                                             {"pady", 3},
                                             {"command", [this] {
                                                  if (actions_.open_manager)
                                                      actions_.open_manager();
                                              }}});
        manage->setObjectName("manager_btn");
        buttons->addSpacing(4);
        buttons->addWidget(manage);
        buttons->addSpacing(4);
    }
    // Created without colours, so its hover colour is the neutral one.
    auto* switch_button =
        new DarkButton(card, {{"font", ui_font(9, true)}, {"padx", 12}, {"pady", 4}});
    switch_button->setObjectName(qstr("switch_" + id));
    if (active) {
        switch_button->configure({{"text", "✓ Đang sử dụng"},
                                  {"bg", "#065f46"},
                                  {"fg", "#34d399"},
                                  {"state", "disabled"}});
    } else {
        switch_button->configure({{"text", "⚡ Kích hoạt"},
                                  {"bg", c_accent},
                                  {"fg", "#ffffff"},
                                  {"cursor", "hand2"},
                                  {"command", [this, id] {
                                       if (actions_.on_switch) actions_.on_switch(id);
                                   }}});
    }
    buttons->addSpacing(4);
    buttons->addWidget(switch_button);
    layout->addLayout(buttons);

    layout_->addSpacing(6);
    layout_->addWidget(card);
    layout_->addSpacing(6);
}

StatusBanner::StatusBanner(QWidget* parent) : QLabel(parent) {
    setObjectName("status_lbl");
    setTextFormat(Qt::PlainText);
    setFont(ui_font(10, true));
    setContentsMargins(0, accent_room(font()), 0, 0);
    setAlignment(Qt::AlignCenter);
    set_text("● Đang xác định cấu hình...");
    set_colors("#34d399", "#064e3b");
}

void StatusBanner::set_text(const std::string& text) {
    text_ = text;
    setText(qstr(text));
}

void StatusBanner::set_colors(const std::string& fg, const std::string& bg) {
    setStyleSheet(label_style(fg, bg, 0, 6));
}

void StatusBanner::show_state(const WindowState& s) {
    const ActiveProfileSummary& active = s.banner;
    const ParsedConfig& cfg = active.config;
    const std::string& id = active.id;
    const std::string model = or_default(cfg.model, "default");
    using Kind = ActiveProfileSummary::Kind;

    if (active.kind == Kind::official) {
        std::string account;
        if (active.account) account = " (" + member_or(*active.account, "name", "") + ")";
        set_text("● Đang kích hoạt: ⭐ ChatGPT Gốc (OAuth)" + account + " | Model: " + model);
        set_colors("#c4b5fd", "#4c1d95");
    } else if (active.kind == Kind::catalogue) {
        const Profile* p = &*active.profile;
        set_text("● Đang kích hoạt: " + member_or(*p, "name", "") + " | Model: " +
                 or_default(cfg.model, member_or(*p, "model", "default")) + " | Tier: " +
                 or_default(cfg.service_tier, member_or(*p, "service_tier", "default")));
        set_colors("#34d399", "#064e3b");
    } else if (active.kind == Kind::custom) {
        set_text("● Đang kích hoạt: ⚙️ Cấu hình riêng (Custom) | Model: " + model +
                 " | " + utf8_prefix(cfg.base_url, 35));
        set_colors("#fef08a", "#713f12");
    } else {
        set_text("● Đang kích hoạt: " + to_upper_unicode(id) + " | Model: " + model);
        set_colors("#34d399", "#064e3b");
    }
}

void ProfileList::set_ping_text(const std::string& pid, const std::string& text) {
    const auto it = ping_vars_.find(pid);
    if (it == ping_vars_.end() || !it->second) return;  // that card is gone
    it->second->setText(qstr(text));
    it->second->setToolTip(qstr(text));
}

void ProfileList::test_single_ping(const std::string& pid) {
    set_ping_text(pid, "⏳ Đang test...");
    QPointer<ProfileList> self(this);
    run_in_background([self, pid] {
        const std::string status =
            ping_endpoint(RemoteConfigManager::fetch_effective_profiles(), pid).status;
        post_to_ui([self, pid, status] {
            if (self) self->set_ping_text(pid, status);
        });
    });
}

void ProfileList::async_ping_all() {
    QPointer<ProfileList> self(this);
    const std::shared_ptr<ShownCards> shown = shown_;
    const std::shared_ptr<const EffectiveProfiles> effective = profiles_;
    run_in_background([self, shown, effective] {
        for (const auto& [id, profile] : effective->profiles.items()) {
            // Cards come and go with refreshes; ask again at every turn.
            if (!shown->contains(id)) continue;
            const std::string status = ping_endpoint(*effective, id).status;
            post_to_ui([self, id = std::string(id), status] {
                if (self) self->set_ping_text(id, status);
            });
        }
    });
}

}  // namespace vexaro
