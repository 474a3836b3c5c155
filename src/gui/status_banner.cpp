/*
 * Draws a one-line status label whose text and colours are set separately. The constructor starts
 * it with a "determining" message, and show_state() later replaces both from the summary in the
 * window state. Callers can also set either one alone, in which case the other stays as it was.
 */
#include "gui/status_banner.h"

#include "common/text.h"
#include "gui/gui_support.h"
#include "gui/theme.h"
#include "ops/active_profile.h"

namespace vexaro {

StatusBanner::StatusBanner(QWidget* parent) : QLabel(parent) {
    setObjectName("status_lbl");
    setTextFormat(Qt::PlainText);
    setFont(ui_font(10, true));
    // Measured from the label's current font, so it has to follow setFont().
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
    set_text("● Đang kích hoạt: " + active_banner_text(active, /*with_tier=*/true));
    using Kind = ActiveProfileSummary::Kind;
    // Both colours are set together, so none is left over from the previous kind. Catalogue and
    // other share the pair the constructor starts with.
    switch (active.kind) {
        case Kind::official:
            set_colors("#c4b5fd", "#4c1d95");
            break;
        case Kind::custom:
            set_colors("#fef08a", "#713f12");
            break;
        case Kind::catalogue:
        case Kind::other:
            set_colors("#34d399", "#064e3b");
            break;
    }
}

}  // namespace vexaro
