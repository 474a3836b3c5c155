/*
 * Shows an available update and carries it out. The constructor builds the window once, in an
 * optional or a forced look chosen by info_.force_update. The update button calls start_download,
 * which swaps the buttons for the progress bar and hands the work to _worker on a background
 * thread; from there progress and failure are posted back to the UI thread, where _update_ui and
 * on_download_failed touch the widgets. A success does not come back, since the process ends.
 * Closing ends the process in the forced case and just deletes the dialog otherwise.
 */
#include "gui/update_dialog.h"

#include <cstdio>

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

#include "common/settings.h"
#include "gui/dark_button.h"
#include "gui/gui_support.h"
#include "gui/prompts.h"
#include "gui/theme.h"
#include "platform/process_exit.h"

namespace vexaro {

namespace {

// Binary megabytes with one decimal: 5767168 / 1048576 gives "5.5".
std::string megabytes(long long bytes) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(bytes) / 1048576.0);
    return buf;
}

}  // namespace

UpdateDialog::UpdateDialog(QWidget* parent_root, UpdateInfo info)
    : QWidget(parent_root, Qt::Dialog), info_(std::move(info)) {
    // Read from info_, as info has been moved from by now.
    const bool is_forced = info_.force_update;
    setObjectName("update_dialog");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle("Cập Nhật Vexaro");
    resize(520, 420);
    setMinimumSize(480, 380);
    fill_window_background(this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Banner strip.
    const std::string banner_bg = is_forced ? "#7f1d1d" : "#1e3a5f";
    auto* banner = new QFrame(this);
    banner->setObjectName("update_banner");
    // The selector names the one widget, which keeps the colour from spreading to the labels
    // inside.
    banner->setStyleSheet(QString("#update_banner { background-color: %1; }").arg(qstr(banner_bg)));
    auto* banner_layout = new QVBoxLayout(banner);
    banner_layout->setContentsMargins(0, 12, 0, 12);
    banner_layout->setSpacing(0);
    const std::string headline = is_forced
                                     ? "⚠️ BẮT BUỘC CẬP NHẬT v" + info_.latest_version
                                     : "🎉 ĐÃ CÓ BẢN MỚI v" + info_.latest_version;
    auto* title = make_label(banner, headline, ui_font(12, true), is_forced ? "#fca5a5" : "#93c5fd",
                             banner_bg, "update_title");
    title->setAlignment(Qt::AlignCenter);
    banner_layout->addWidget(title);
    banner_layout->addSpacing(2);
    const std::string subline = is_forced
                                    ? std::string("Hệ thống yêu cầu cập nhật để tiếp tục sử dụng.")
                                    : "Phiên bản hiện tại: v" + std::string(CLIENT_VERSION) +
                                          " | Phiên bản mới: v" + info_.latest_version;
    auto* sub = make_label(banner, subline, ui_font(9), "#e2e8f0", banner_bg, "update_subtitle");
    sub->setAlignment(Qt::AlignCenter);
    banner_layout->addWidget(sub);
    outer->addWidget(banner);

    // Content area.
    auto* content = new QWidget(this);
    content->setObjectName("update_content");
    content->setStyleSheet(QString("#update_content { background-color: %1; }").arg(c_bg));
    content_ = new QVBoxLayout(content);
    content_->setContentsMargins(20, 16, 20, 16);
    content_->setSpacing(0);

    auto* heading = make_label(content, "Nội dung cập nhật (Changelog):", ui_font(9, true),
                               "#94a3b8", c_bg, "update_heading");
    heading->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    content_->addWidget(heading);
    content_->addSpacing(4);

    auto* changelog = new QPlainTextEdit(content);
    changelog->setObjectName("update_changelog");
    changelog->setFont(ui_font(9));
    changelog->setStyleSheet(
        "QPlainTextEdit { background-color: #1e293b; color: #f8fafc; border: 1px solid #334155;"
        " padding: 8px; }");
    changelog->setWordWrapMode(QTextOption::WordWrap);
    changelog->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    changelog->document()->setDocumentMargin(0);
    changelog->setPlainText(qstr(info_.changelog));
    changelog->setReadOnly(true);
    // Room for exactly six lines: the text plus the stylesheet's 8 px of padding and 1 px of
    // border above and below, the document margin having been set to 0. With a line spacing of 15
    // that is 90 + 16 + 2 = 108. Longer text scrolls.
    changelog->setFixedHeight(QFontMetrics(changelog->font()).lineSpacing() * 6 + 2 * 8 + 2);
    content_->addWidget(changelog);
    content_->addSpacing(14);

    status_ = make_label(content, "", ui_font(9), "#38bdf8", c_bg, "update_status");
    status_->setAlignment(Qt::AlignCenter);
    content_->addWidget(status_);
    content_->addSpacing(6);

    content_->addSpacing(10);
    button_row_ = new QHBoxLayout();
    button_row_->setContentsMargins(0, 0, 0, 0);
    button_row_->setSpacing(0);
    update_button_ = new DarkButton(content, {{"text", "🚀 CẬP NHẬT TỰ ĐỘNG NGAY (1-Click)"},
                                              {"font", ui_font(10, true)},
                                              {"bg", "#10b981"},
                                              {"fg", "#ffffff"},
                                              {"relief", "flat"},
                                              {"padx", 16},
                                              {"pady", 8},
                                              {"cursor", "hand2"},
                                              {"command", [this] { start_download(); }}});
    update_button_->setObjectName("update_now_button");
    button_row_->addWidget(update_button_, 1);
    // The gap between the buttons is 12 px for an optional update and 6 px for a forced one.
    if (!is_forced) button_row_->addSpacing(6);
    button_row_->addSpacing(6);
    DarkButton::Command other_action;
    // The forced button ends the process directly; the other goes through close() and closeEvent,
    // which accepts it.
    if (is_forced) {
        other_action = [] { end_process_now(0); };
    } else {
        other_action = [this] { close(); };
    }
    other_button_ = new DarkButton(content, {{"text", is_forced ? "❌ Thoát" : "Để Sau"},
                                             {"font", ui_font(10)},
                                             {"bg", "#374151"},
                                             {"fg", is_forced ? "#9ca3af" : "#cbd5e1"},
                                             {"relief", "flat"},
                                             {"padx", 14},
                                             {"pady", 8},
                                             {"cursor", "hand2"},
                                             {"command", other_action}});
    other_button_->setObjectName(is_forced ? "update_exit_button" : "update_later_button");
    button_row_->addWidget(other_button_);
    content_->addLayout(button_row_);

    progress_ = new QProgressBar(content);
    progress_->setObjectName("update_progress");
    progress_->setRange(0, 100);
    progress_->setValue(0);
    progress_->setTextVisible(false);
    // Hidden but already in the layout, so start_download can find its place by index.
    progress_->hide();
    content_->addWidget(progress_);
    content_->addStretch(1);
    outer->addWidget(content, 1);
}

void UpdateDialog::start_download() {
    // From here on only the window's close control remains.
    for (DarkButton** b : {&update_button_, &other_button_}) {
        // The buttons go through deleteLater because this runs inside the update button's own
        // click command, which the button must outlive. The members become null so that nothing
        // uses the old buttons.
        if (!*b) continue;
        button_row_->removeWidget(*b);
        (*b)->hide();
        (*b)->deleteLater();
        *b = nullptr;
    }
    while (button_row_->count() > 0) delete button_row_->takeAt(0);
    status_->setText("Đang kết nối tải phiên bản mới...");
    // The gap goes right below the bar and ahead of the final stretch: the bar is item 8 of the
    // layout, so the spacing becomes item 9.
    const int at = content_->indexOf(progress_);
    content_->insertSpacing(at + 1, 12);
    progress_->show();
    _worker();
}

void UpdateDialog::_worker() {
    // The user may close an optional dialog during the download, which deletes it, and self then
    // turns null. It is tested only in the posted calls, on the UI thread where the deletion
    // happens too, so the dialog cannot vanish between the test and the use. Closing does not tell
    // the worker to stop.
    QPointer<UpdateDialog> self(this);
    // Copied out so that the worker never reads the dialog's members.
    const std::string url = info_.download_url;
    run_in_background([self, url] {
        std::string failure;
        // Both handlers below turn the failure into text here, because an exception cannot cross
        // from this thread to the UI thread; only its message is posted.
        try {
            AutoUpdateManager::perform_download_and_update(
                url, [self](int percent, long long downloaded, long long total) {
                    post_to_ui([self, percent, downloaded, total] {
                        if (self) self->_update_ui(percent, downloaded, total);
                    });
                });
            return;  // not reached: a successful update ends the process
        } catch (const std::exception& e) {
            failure = e.what();
        } catch (...) {
            failure = "lỗi không xác định";
        }
        post_to_ui([self, failure] {
            if (self) self->on_download_failed(failure);
        });
    });
}

void UpdateDialog::_update_ui(int percent, long long downloaded, long long total) {
    // QProgressBar ignores a value outside its range of 0 to 100, while the label below would
    // still print it.
    progress_->setValue(percent);
    status_->setText(qstr("Đang tải: " + std::to_string(percent) + "% (" + megabytes(downloaded) +
                          " MB / " + megabytes(total) + " MB)..."));
}

void UpdateDialog::on_download_failed(const std::string& message) {
    status_->setText(qstr("Lỗi: " + message));
    status_->setStyleSheet(label_style("#f87171", c_bg));
    prompts().error(this, "Lỗi Cập Nhật", "Không thể tự động cập nhật:\n" + message);
    // After the message a forced dialog ends the process; an optional one closes and is deleted.
    // Its buttons are gone by now, so another try needs a new dialog.
    if (forced()) end_process_now(0);
    close();
}

void UpdateDialog::closeEvent(QCloseEvent* event) {
    if (!forced()) {
        event->accept();
        return;
    }
    // A forced update lets nobody back into the window without updating.
    event->ignore();
    // The close was refused first, so if control ever came back from here the forced dialog would
    // still be up.
    run_guarded([] { end_process_now(0); });
}

// The dialog deletes itself on close, so a caller that keeps the pointer must not use it after
// that.
UpdateDialog* show_update_modal(QWidget* parent_root, const UpdateInfo& info) {
    auto* dialog = new UpdateDialog(parent_root, info);
    center_on_screen(dialog);
    dialog->show();
    return dialog;
}

}  // namespace vexaro
