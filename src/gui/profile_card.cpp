// One profile's card in the main window's list.
#include "gui/profile_card.h"

#include <QColor>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "common/text.h"
#include "gui/dark_button.h"
#include "gui/gui_support.h"
#include "gui/theme.h"

namespace vexaro {

// Only an absent or null member takes the fallback. An empty text is returned as it is, so a badge
// set to "" stays blank and does not fall back to the profile's name.
std::string shown_or(const EntryText& member, const std::string& fallback) {
    switch (member.form) {
        case EntryText::Form::text:
            return member.text;
        case EntryText::Form::other:
            return member.json;
        case EntryText::Form::absent:
        case EntryText::Form::null:
            break;
    }
    return fallback;
}

// Gives the frame its name, border and an empty vertical layout. The card must not have a layout
// yet, since Qt refuses to install a second one.
void dress_card(QFrame* card, const std::string& name, const std::string& bg,
                const std::string& border) {
    card->setObjectName(qstr(name));
    // QLabel derives from QFrame, so without the id selector each label inside the card would get
    // the border too. The three values are replaced in one arg() call, so a percent sign in one of
    // them is not taken for another placeholder.
    card->setStyleSheet(QString("QFrame#%1 { background-color: %2; border: %3; }")
                            .arg(qstr(name), qstr(bg), qstr(border)));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(0);
}

QFrame* make_card(QWidget* parent, const std::string& name, const std::string& bg,
                  const std::string& border) {
    auto* card = new QFrame(parent);
    dress_card(card, name, bg, border);
    return card;
}

QLabel* padded_label(QWidget* parent, const std::string& text, const QFont& font,
                     const std::string& fg, const std::string& bg, int padx, int pady,
                     const std::string& name) {
    auto* label = make_label(parent, text, font, fg, bg);
    label->setObjectName(qstr(name));
    // Setting a style sheet replaces the previous one, so the colours are given again together
    // with the padding.
    label->setStyleSheet(label_style(fg, bg, padx, pady));
    return label;
}

// The card is a picture of the profile at construction; afterwards only the ping text has a setter
// here. The actions parameter is moved into actions_, so the buttons below must read the member
// and not the emptied parameter.
ProfileCard::ProfileCard(QWidget* parent, const std::string& id, const ProfileView& profile,
                         bool active, const ParsedConfig& cfg, Actions actions)
    : QFrame(parent), actions_(std::move(actions)) {
    // The labels without a colour of their own get this same background, so they blend into the
    // card whether it is active or not.
    const std::string bg = active ? c_card_active : c_card;
    dress_card(this, "card_" + id, bg,
               active ? "2px solid #3b82f6" : std::string("1px solid ") + c_border);
    setProperty("active", active);
    // The cast holds because dress_card() has just installed a QVBoxLayout; it must run before
    // this line.
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    QFrame* card = this;

    const std::string name = shown_or(profile.name, "");
    std::string badge_color = shown_or(profile.badge_color, c_accent);
    // A colour the toolkit cannot read would also break the style sheet.
    if (!QColor::isValidColorName(qstr(badge_color))) badge_color = c_accent;

    auto* top = new QHBoxLayout();
    top->setSpacing(0);
    // A missing badge shows the profile's name instead.
    auto* badge = padded_label(card, shown_or(profile.badge, name), ui_font(9, true), "#ffffff",
                               badge_color, 8, 2, "badge_" + id);
    top->addWidget(badge);
    top->addStretch(1);
    auto* ping = make_label(card, "Ping: --", ui_font(8), c_muted, bg);
    ping->setObjectName(qstr("ping_" + id));
    // A text wider than the card is cut at its edge instead of widening the
    // card, which would leave the wrapped description too few lines.
    for (QLabel* l : {badge, ping}) {
        l->setMinimumWidth(1);
        // The tooltip keeps the full text readable when the label is cut.
        l->setToolTip(l->text());
    }
    top->addWidget(ping);
    layout->addLayout(top);
    ping_ = ping;

    layout->addSpacing(6);
    auto* title = make_label(card, name, ui_font(12, true), "#ffffff", bg);
    title->setObjectName(qstr("name_" + id));
    title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // With the Ignored policy the text's width does not count towards the card's size, so a long
    // name is cut and not allowed to widen the card. The tooltip still shows all of it.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    title->setToolTip(qstr(name));
    layout->addWidget(title);
    layout->addSpacing(2);

    auto* desc = make_label(card, shown_or(profile.desc, ""), ui_font(9), c_muted, bg);
    desc->setObjectName(qstr("desc_" + id));
    desc->setWordWrap(true);
    desc->setMaximumWidth(640);
    desc->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(desc);

    std::string model = shown_or(profile.model, "default");
    std::string tier = shown_or(profile.service_tier, "default");
    // The active card shows what the parsed configuration holds, where it holds something. If the
    // profile says "x" and cfg.model is "y", the active card shows "y"; with cfg.model empty, or
    // on an inactive card, it shows "x". Model and tier are decided separately.
    if (active) {
        if (!cfg.model.empty()) model = cfg.model;
        if (!cfg.service_tier.empty()) tier = cfg.service_tier;
    }
    layout->addSpacing(6);
    // The endpoint is passed through utf8_prefix() with a limit of 38 to keep this single line
    // short; a missing one reads "N/A".
    auto* line = make_label(card,
                            "Model: " + model + "  |  Tier: " + tier + "  |  Endpoint: " +
                                utf8_prefix(shown_or(profile.endpoint, "N/A"), 38),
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
                                              {"command", actions_.test_ping}});
    ping_button->setObjectName(qstr("ping_btn_" + id));
    buttons->addSpacing(4);
    buttons->addWidget(ping_button);
    buttons->addSpacing(4);
    // Only the card with this exact id gets the account manager button, which is why its object
    // name needs no id suffix.
    if (id == "official") {
        auto* manage = new DarkButton(card, {{"text", "👤 Quản Lý Nick Gốc"},
                                             {"font", ui_font(9)},
                                             {"fg", "#ffffff"},
                                             {"bg", "#334155"},
                                             {"padx", 10},
                                             {"pady", 3},
                                             {"command", actions_.open_manager}});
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
        // The active profile's button is disabled and gets no command, so it serves as a status
        // mark and cannot switch to the profile already in use.
        switch_button->configure({{"text", "✓ Đang sử dụng"},
                                  {"bg", "#065f46"},
                                  {"fg", "#34d399"},
                                  {"state", "disabled"}});
    } else {
        switch_button->configure({{"text", "⚡ Kích hoạt"},
                                  {"bg", c_accent},
                                  {"fg", "#ffffff"},
                                  {"cursor", "hand2"},
                                  {"command", actions_.on_switch}});
    }
    buttons->addSpacing(4);
    buttons->addWidget(switch_button);
    layout->addLayout(buttons);
}

void ProfileCard::set_ping_text(const std::string& text) {
    // Text and tooltip change together, because a long result may be cut in the label and the
    // tooltip is then the place to read it.
    if (!ping_) return;
    ping_->setText(qstr(text));
    ping_->setToolTip(qstr(text));
}

}  // namespace vexaro
