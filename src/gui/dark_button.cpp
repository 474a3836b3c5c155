/*
 * Makes a clickable label that is set up through named options, with short and long names for some
 * of them. Options pass through canonicalize(); command, state and the two background colours are
 * picked out into fields, and the rest goes to label_configure(), which checks the names, stores
 * the values and rebuilds the style sheet from all of them. Hovering swaps only the stored label
 * background, while normal_bg_ and hover_bg_ remember both colours. Clicks and hover changes take
 * effect only while the state is "normal".
 */
#include "gui/dark_button.h"

#include <set>
#include <stdexcept>

#include <QEnterEvent>
#include <QMouseEvent>

#include "gui/gui_support.h"
#include "gui/theme.h"

namespace vexaro {

namespace {

// Used when no background is given or the given one is empty text.
constexpr const char* kDefaultBackground = "#334155";

// The names label_configure() accepts. command, state and activebackground are absent on purpose:
// they live in fields, and the callers have to take them out first or the call throws.
const std::set<std::string>& label_keys() {
    static const std::set<std::string> keys{"text",        "background", "foreground", "font",
                                            "cursor",      "padx",       "pady",       "relief",
                                            "borderwidth", "anchor"};
    return keys;
}

// Used when the constructor gets no activebackground. Two backgrounds have a hover colour of their
// own; the default #334155, like any other colour, gets #475569.
std::string derived_hover(const std::string& normal) {
    if (normal == "#2563eb") return "#3b82f6";
    if (normal == "#059669") return "#047857";
    return "#475569";
}

// Unknown names, and the empty text of an unset option, give the plain arrow.
Qt::CursorShape cursor_shape(const std::string& name) {
    if (name == "hand2" || name == "hand1") return Qt::PointingHandCursor;
    if (name == "xterm") return Qt::IBeamCursor;
    if (name == "watch") return Qt::WaitCursor;
    return Qt::ArrowCursor;
}

// Compass anchors: n, ne, e, se, s, sw, w, nw, or center.
Qt::Alignment anchor_alignment(const std::string& anchor) {
    Qt::Alignment h = Qt::AlignHCenter;
    Qt::Alignment v = Qt::AlignVCenter;
    // "center" has to be caught before the letter tests, since it contains both "n" and "e" and
    // would end up top right. For real anchors each letter sets one axis: "nw" gives left and top,
    // "n" gives top and leaves the horizontal centring.
    if (anchor == "center" || anchor.size() > 2) return h | v;
    if (anchor.find('w') != std::string::npos) h = Qt::AlignLeft;
    if (anchor.find('e') != std::string::npos) h = Qt::AlignRight;
    if (anchor.find('n') != std::string::npos) v = Qt::AlignTop;
    if (anchor.find('s') != std::string::npos) v = Qt::AlignBottom;
    return h | v;
}

QString border_style(const std::string& relief) {
    if (relief == "raised") return "outset";
    if (relief == "sunken") return "inset";
    if (relief == "groove") return "groove";
    if (relief == "ridge") return "ridge";
    return "solid";
}

// Takes a number or text that starts with one: "12" and "12px" both give 12. Text without a
// leading number, or one too large for int, gives the fallback, as do values of other types.
int option_int(const DarkButton::Options& o, const char* key, int fallback) {
    const auto it = o.find(key);
    if (it == o.end()) return fallback;
    if (const int* i = std::get_if<int>(&it->second)) return *i;
    if (const auto* s = std::get_if<std::string>(&it->second)) {
        try {
            return std::stoi(*s);
        } catch (...) {
            return fallback;
        }
    }
    return fallback;
}

std::string option_string(const DarkButton::Options& o, const char* key) {
    const auto it = o.find(key);
    return it == o.end() ? std::string() : option_text(it->second);
}

}  // namespace

// Fonts and commands have no text form and give an empty string, the same as an unset option.
std::string option_text(const DarkButton::Value& v) {
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    if (const int* i = std::get_if<int>(&v)) return std::to_string(*i);
    return "";
}

// Names it does not know pass through unchanged, so that label_configure() can reject them by the
// name the caller used.
std::string DarkButton::canonical(const std::string& key) {
    if (key == "bg") return "background";
    if (key == "fg") return "foreground";
    if (key == "bd") return "borderwidth";
    return key;
}

// Long option names; where a short name and its long form are both given,
// the short one wins.
DarkButton::Options DarkButton::canonicalize(Options options) {
    Options out;
    for (auto& [k, v] : options) {
        const auto key = canonical(k);
        // key differs from k only for a short name, which always writes; a long name writes only
        // into a free slot. So {"bg": A, "background": B} ends as background A whichever comes
        // first.
        if (key != k || !out.count(key)) out[key] = std::move(v);
    }
    return out;
}

DarkButton::DarkButton(QWidget* parent, Options options, const Options& named) : QLabel(parent) {
    // Entries of named replace those of options that have the same spelling.
    for (const auto& [k, v] : named) options[k] = v;

    Options merged = canonicalize(std::move(options));

    if (auto it = merged.find("command"); it != merged.end()) {
        if (auto* c = std::get_if<Command>(&it->second)) action_ = *c;
        merged.erase(it);
    }
    // Has to happen before the defaults below, because the default cursor depends on the state.
    if (auto it = merged.find("state"); it != merged.end()) {
        state_ = option_text(it->second);
        merged.erase(it);
    }
    normal_bg_ = option_string(merged, "background");
    if (normal_bg_.empty()) normal_bg_ = kDefaultBackground;
    // Written back so that the label shows the same colour that _on_leave() later restores, even
    // when the default was used.
    merged["background"] = normal_bg_;

    std::string active;
    if (auto it = merged.find("activebackground"); it != merged.end()) {
        active = option_text(it->second);
        merged.erase(it);
    }
    hover_bg_ = active.empty() ? derived_hover(normal_bg_) : active;

    // try_emplace leaves a value the caller gave alone and only fills the gaps. From here on these
    // options are always present in label_options_.
    merged.try_emplace("relief", std::string("flat"));
    merged.try_emplace("borderwidth", 0);
    merged.try_emplace("padx", 10);
    merged.try_emplace("pady", 4);
    merged.try_emplace("cursor", std::string(state_ == "normal" ? "hand2" : "arrow"));
    merged.try_emplace("anchor", std::string("center"));
    merged.try_emplace("text", std::string());

    setTextFormat(Qt::PlainText);
    // Without focus, a click on the button leaves the keyboard cursor in the entry field the user
    // was typing in.
    setFocusPolicy(Qt::NoFocus);
    // A disabled button keeps its look, so the label itself stays enabled.
    label_configure(std::move(merged));
}

// Called with no options it returns the current label options; with options it applies them and
// returns an empty set. Options not mentioned keep their values.
DarkButton::Options DarkButton::configure(Options options) {
    if (options.empty()) return label_configure({});
    Options rest = canonicalize(std::move(options));

    if (auto it = rest.find("command"); it != rest.end()) {
        auto* c = std::get_if<Command>(&it->second);
        // A value that is not a Command removes the action, and the button then ignores clicks.
        action_ = c ? *c : Command();
        rest.erase(it);
    }
    if (auto it = rest.find("state"); it != rest.end()) {
        state_ = option_text(it->second);
        rest.erase(it);
        // The cursor follows the new state, also over a cursor given in the same call.
        rest["cursor"] = std::string(state_ == "normal" ? "hand2" : "arrow");
    }
    // The background stays in rest, so it is shown at once as well as remembered. activebackground
    // is only remembered and appears the next time the pointer enters.
    if (auto it = rest.find("background"); it != rest.end()) {
        normal_bg_ = option_text(it->second);
    }
    if (auto it = rest.find("activebackground"); it != rest.end()) {
        hover_bg_ = option_text(it->second);
        rest.erase(it);
    }
    // Needed because label_configure() treats an empty set as a query and would return all
    // options, though this call was a change.
    if (rest.empty()) return {};
    return label_configure(std::move(rest));
}

DarkButton::Options DarkButton::label_configure(Options options) {
    if (options.empty()) return label_options_;
    // All names are checked before the first value is stored, so an unknown one throws without
    // leaving the label half changed.
    for (const auto& [k, v] : options) {
        if (!label_keys().count(k)) throw std::invalid_argument("unknown option \"-" + k + "\"");
    }
    for (auto& [k, v] : options) label_options_[k] = std::move(v);
    apply_label_options();
    return {};
}

// Builds the look from all stored options each time, because setStyleSheet() replaces the previous
// sheet as a whole.
void DarkButton::apply_label_options() {
    const auto& o = label_options_;
    setText(qstr(option_string(o, "text")));
    if (auto it = o.find("font"); it != o.end()) {
        if (const auto* f = std::get_if<QFont>(&it->second)) setFont(*f);
    }
    setCursor(cursor_shape(option_string(o, "cursor")));
    setAlignment(anchor_alignment(option_string(o, "anchor")));

    const auto bg = qstr(option_string(o, "background"));
    const auto fg = option_string(o, "foreground");
    const int bd = option_int(o, "borderwidth", 0);
    // The vertical padding comes first, as in CSS: pady 3 and padx 10 give "padding: 3px 10px".
    QString style = QString("background-color: %1; padding: %2px %3px;")
                        .arg(bg)
                        .arg(option_int(o, "pady", 0))
                        .arg(option_int(o, "padx", 0));
    if (!fg.empty()) style += QString(" color: %1;").arg(qstr(fg));
    const auto relief = option_string(o, "relief");
    // A flat button with a border gets it in its own background colour, so it takes up room
    // without being seen: width 2 on #334155 gives "2px solid #334155". The other reliefs are
    // drawn from black.
    if (bd > 0) {
        style += QString(" border: %1px %2 %3;")
                     .arg(bd)
                     .arg(border_style(relief))
                     .arg(relief == "flat" ? bg : QString("#000000"));
    } else {
        style += " border: none;";
    }
    setStyleSheet(style);
}

// State and hover colour come from their fields, as they are not label options. A known option
// that was never set reads as empty text; any other name throws, and that includes command.
DarkButton::Value DarkButton::cget(const std::string& key) const {
    const auto k = canonical(key);
    if (k == "state") return state_;
    if (k == "activebackground") return hover_bg_;
    const auto it = label_options_.find(k);
    if (it != label_options_.end()) return it->second;
    if (label_keys().count(k)) return std::string();
    throw std::invalid_argument("unknown option \"-" + key + "\"");
}

std::string DarkButton::cget_text(const std::string& key) const { return option_text(cget(key)); }

// Tells an option that was never set from one set to empty text, which cget() reports alike.
bool DarkButton::label_has_option(const std::string& key) const {
    return label_options_.count(canonical(key)) > 0;
}

// The colour on screen now, so the hover colour while the pointer is over an enabled button, not
// necessarily normal_bg_.
std::string DarkButton::shown_background() const {
    return option_string(label_options_, "background");
}

void DarkButton::_on_click() {
    if (state_ != "normal" || !action_) return;
    // A copy: the action may reconfigure or replace this very button.
    const Command action = action_;
    run_guarded(action);
}

void DarkButton::_on_enter() {
    // Goes to label_configure() directly: configure() would store the hover colour as normal_bg_,
    // and _on_leave() could no longer restore the real one.
    if (state_ == "normal") label_configure({{"background", hover_bg_}});
}

void DarkButton::_on_leave() {
    if (state_ == "normal") label_configure({{"background", normal_bg_}});
}

// Acts on the press, not the release. The event is accepted first and nothing of the button is
// used after _on_click(), since the action may have destroyed it. Other mouse buttons get the
// usual label handling.
void DarkButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        event->accept();
        _on_click();
        return;
    }
    QLabel::mousePressEvent(event);
}

void DarkButton::enterEvent(QEnterEvent* event) {
    QLabel::enterEvent(event);
    _on_enter();
}

void DarkButton::leaveEvent(QEvent* event) {
    QLabel::leaveEvent(event);
    _on_leave();
}

}  // namespace vexaro
