#include "gui/status_banner.h"

#include "common/text.h"
#include "gui/gui_support.h"
#include "gui/profile_card.h"
#include "gui/theme.h"

namespace vexaro {

namespace {

std::string or_default(const std::string& value, const std::string& fallback) {
    return value.empty() ? fallback : value;
}

}  // namespace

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

}  // namespace vexaro
