// The window's editor of the linked homes: the same list as `vexaro homes`.
#include "gui/linked_homes_dialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

#include "codex/config_parser.h"
#include "codex/detect.h"
#include "common/preferences.h"
#include "gui/dark_button.h"
#include "gui/theme.h"
#include "gui/tool_dialog.h"
#include "gui/worker.h"
#include "platform/path_utf8.h"
#include "profiles/remote_config.h"

namespace vexaro {

namespace {

constexpr const char* c_ok = "#34d399";
constexpr const char* c_fail = "#f87171";

// Both colours are filled in by one arg() call, %1 with the card colour and %2 with the accent.
QString field_style() {
    return QString(
               "QLineEdit { color: #ffffff; background-color: %1; border: none;"
               " padding: 4px 2px; selection-background-color: %2; }")
        .arg(c_card, c_accent);
}

DarkButton* make_button(QWidget* parent, const char* name, const std::string& text,
                        const std::string& bg, std::function<void()> command) {
    auto* button = new DarkButton(parent, {{"text", text},
                                           {"font", ui_font(9, true)},
                                           {"fg", "#ffffff"},
                                           {"bg", bg},
                                           {"activebackground", "#475569"},
                                           {"padx", 10},
                                           {"pady", 4},
                                           {"cursor", "hand2"},
                                           {"command", std::move(command)}});
    button->setObjectName(name);
    return button;
}

// The words of `vexaro homes`, so every front end reports an edit alike.
std::string edit_message(LinkedHomeEdit edit, const std::string& home) {
    std::string text;
    for (const auto& line : linked_home_edit_lines(edit, home)) {
        if (!text.empty()) text += "\n";
        text += line;
    }
    return text;
}

}  // namespace

// Builds an empty window; reload() fills it. The button handlers copy what they need from the
// widgets on the window's thread and pass run_edit() a closure holding plain strings, because
// widgets must not be touched from a worker.
LinkedHomesDialog::LinkedHomesDialog(QWidget* root) : QWidget(root, Qt::Dialog) {
    auto* layout =
        frame_tool_dialog(this, "linked_homes_dialog", "🔗 Thư mục Codex liên kết", QSize(640, 460),
                          "THƯ MỤC CODEX LIÊN KẾT", "linked_homes_heading");
    auto* about = make_label(this,
                             "Mỗi lần đổi profile, lưu key hay đăng xuất, Vexaro ghi cả vào các "
                             "thư mục này (ví dụ ~/.codex trong WSL).",
                             ui_font(9), c_muted, c_bg, "linked_homes_about");
    about->setWordWrap(true);
    layout->addWidget(about);

    list_ = new QListWidget(this);
    list_->setObjectName("linked_homes_list");
    list_->setFont(mono_font(9));
    style_dark_list(list_, 4);
    layout->addWidget(list_, 1);

    auto* list_buttons = new QHBoxLayout();
    list_buttons->addStretch(1);
    remove_ = make_button(
        this, "linked_homes_remove", "🗑 Gỡ thư mục đã chọn", "#b91c1c", [this] {
            const int row = list_->currentRow();
            // currentRow() is -1 when nothing is chosen. The placeholder of an empty list is a row
            // without an entry in listed_, so even row 0 is refused then, as 0 >= 0.
            if (row < 0 || row >= static_cast<int>(listed_.size())) {
                show_status("Hãy chọn một thư mục trong danh sách.", true);
                return;
            }
            // Taken from listed_ and not from the item's text, which also carries the profile and
            // warning marks. The copy keeps the worker independent of listed_, which
            // show_snapshot() rebuilds.
            const auto home = listed_[static_cast<std::size_t>(row)];
            run_edit([home] { return edit_message(remove_linked_home_folder(home), home); });
        });
    list_buttons->addWidget(remove_);
    layout->addLayout(list_buttons);

    auto* add_row = new QHBoxLayout();
    path_input_ = new QLineEdit(this);
    path_input_->setObjectName("linked_homes_path");
    path_input_->setFont(mono_font(10));
    path_input_->setStyleSheet(field_style());
    path_input_->setPlaceholderText(qstr("Đường dẫn một thư mục .codex khác"));
    add_row->addWidget(path_input_, 1);
    add_ = make_button(this, "linked_homes_add", "➕ Thêm", "#15803d", [this] {
        const auto typed = to_std(path_input_->text());
        run_edit([typed] {
            // The message names the home in the form linked_home_text() gives, while the edit
            // itself receives the text as typed.
            const auto home = linked_home_text(typed);
            return edit_message(add_linked_home_folder(typed), home);
        });
    });
    add_row->addWidget(add_);
    layout->addLayout(add_row);

    // Only where WSL has distributions: Windows with WSL installed.
    wsl_row_ = new QWidget(this);
    wsl_row_->setObjectName("linked_homes_wsl");
    auto* wsl_layout = new QHBoxLayout(wsl_row_);
    wsl_layout->setContentsMargins(0, 0, 0, 0);
    wsl_layout->addWidget(make_label(wsl_row_, "WSL:", ui_font(9, true), c_muted, c_bg));
    wsl_choices_ = new QComboBox(wsl_row_);
    wsl_choices_->setObjectName("linked_homes_wsl_choices");
    wsl_choices_->setFont(ui_font(9));
    wsl_layout->addWidget(wsl_choices_, 1);
    wsl_add_ = make_button(wsl_row_, "linked_homes_wsl_add", "➕ Thêm thư mục của bản WSL này",
                           c_accent, [this] {
                               // The visible entry is a description; the distribution's name
                               // travels as the item's data. With no entry selected the data is
                               // empty and the click does nothing.
                               const auto name = to_std(wsl_choices_->currentData().toString());
                               if (name.empty()) return;
                               // Starts that distribution: only on the user's click.
                               run_edit([name] {
                                   const auto added = add_wsl_linked_home(name);
                                   return edit_message(added.edit, added.home);
                               });
                           });
    wsl_layout->addWidget(wsl_add_);
    // Stays hidden until show_snapshot() receives at least one distribution.
    wsl_row_->hide();
    layout->addWidget(wsl_row_);

    status_ = make_label(this, "", ui_font(9, true), c_muted, c_bg, "linked_homes_status");
    status_->setWordWrap(true);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(status_);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* close_button = make_close_button(this, "linked_homes_close");
    buttons->addWidget(close_button);
    layout->addLayout(buttons);
}

// busy_ is the actual guard that reload() and run_edit() test; disabling the controls only shows
// it. The list, the WSL choice and the close button stay usable during a job.
void LinkedHomesDialog::set_busy(bool busy) {
    busy_ = busy;
    const char* state = busy ? "disabled" : "normal";
    for (auto* button : {add_, remove_, wsl_add_}) button->configure({{"state", state}});
    path_input_->setEnabled(!busy);
}

void LinkedHomesDialog::show_status(const std::string& text, bool failed) {
    status_->setText(qstr(text));
    status_->setStyleSheet(label_style(failed ? c_fail : c_ok, c_bg));
}

// The first function passed to run_on_worker collects a Snapshot without touching the window; the
// second lays it out. One flag covers reads and edits, so a read cannot overlap an edit started
// from this window.
bool LinkedHomesDialog::reload() {
    if (busy_) return false;
    set_busy(true);
    run_on_worker<Snapshot>(
        this,
        [] {
            Snapshot s;
            if (auto warning = read_preferences().warning) s.warning = *warning;
            const auto effective = RemoteConfigManager::fetch_effective_profiles();
            s.homes = linked_home_profiles(effective);
            // The main folder unread only loses the flags, never the list.
            try {
                // The main profile serves only for comparison with linked homes, so it is not
                // looked up when there are none. If detection throws, main_profile stays empty and
                // show_snapshot() flags no home as different.
                if (!s.homes.empty())
                    s.main_profile = detect_current_profile(effective, parse_codex_config());
            } catch (const std::exception&) {
            }
            s.wsl = wsl_home_choices();
            return s;
        },
        [this](Outcome<Snapshot>& out) {
            // Must come before settled() is emitted, so that a slot on the signal can start the
            // next job.
            set_busy(false);
            if (out.value) {
                show_snapshot(*out.value);
            } else {
                // The list and listed_ keep their previous contents, still matching each other row
                // by row.
                show_status("❌ Không đọc được danh sách: " + out.error, true);
            }
            emit settled();
        });
    return true;
}

// An edit is two jobs in a row: the edit itself, then a reload() started from its completion. A
// call made while either one is running is dropped.
void LinkedHomesDialog::run_edit(std::function<std::string()> edit) {
    if (busy_) return;
    set_busy(true);
    run_on_worker<std::string>(this, std::move(edit), [this](Outcome<std::string>& out) {
        // reload() refuses to start while busy_ is set, so the flag has to be cleared before the
        // list is read again.
        set_busy(false);
        const bool failed = !out.value;
        const auto message = failed ? "❌ " + out.error : *out.value;
        // After a failure the typed path stays in the field, so it can be corrected and sent
        // again.
        if (!failed) path_input_->clear();
        // The list read again shows the edit; the message stays under it.
        connect(
            this, &LinkedHomesDialog::settled, this,
            [this, message, failed] { show_status(message, failed); }, Qt::SingleShotConnection);
        if (!reload()) show_status(message, failed);
    });
}

// list_ and listed_ are cleared and filled together, so row n of the list is listed_[n]. The
// remove button depends on that match.
void LinkedHomesDialog::show_snapshot(const Snapshot& snapshot) {
    list_->clear();
    listed_.clear();
    for (const auto& home : snapshot.homes) {
        // A home without a profile shows its error instead.
        auto shown = home.profile ? "→ " + *home.profile : "⚠️ " + home.error;
        // The difference is flagged only when both profiles are known. With the main folder on
        // "a", a home on "b" gets the mark, while a home on "a" or one with an error does not.
        if (home.profile && !snapshot.main_profile.empty() &&
            *home.profile != snapshot.main_profile)
            shown += "  ⚠️ khác thư mục chính";
        list_->addItem(qstr(home.home + "   " + shown));
        listed_.push_back(home.home);
    }
    if (snapshot.homes.empty()) {
        // Passing list_ to the constructor already adds the item. Without flags it can be neither
        // selected nor activated, and listed_ gets no entry for it.
        auto* none = new QListWidgetItem(qstr("(Chưa có thư mục liên kết)"), list_);
        none->setFlags(Qt::NoItemFlags);
    }
    wsl_choices_->clear();
    for (const auto& choice : snapshot.wsl) {
        wsl_choices_->addItem(qstr(describe_wsl_home_choice(choice)), qstr(choice.distribution));
    }
    wsl_row_->setVisible(!snapshot.wsl.empty());
    // A clean read wipes whatever message an earlier job left.
    if (snapshot.warning.empty()) {
        status_->clear();
    } else {
        show_status("⚠️ " + snapshot.warning, true);
    }
}

LinkedHomesDialog* open_linked_homes_dialog(QWidget* root) {
    // An open window is returned without a reload, so its list stays as last read.
    if (auto* open = raise_open_dialog<LinkedHomesDialog>(root, "linked_homes_dialog")) return open;
    auto* dialog = new LinkedHomesDialog(root);
    dialog->show();
    dialog->activateWindow();
    dialog->reload();
    return dialog;
}

}  // namespace vexaro
