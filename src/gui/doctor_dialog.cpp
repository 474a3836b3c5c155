// The health check's window: the same report as `vexaro doctor` and the
// dashboard's section, one coloured row per check.
#include "gui/doctor_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "gui/dark_button.h"
#include "gui/theme.h"
#include "gui/tool_dialog.h"
#include "gui/worker.h"

namespace vexaro {

namespace {

// With no default label, a compiler can warn when a new level is left out. The return after the
// switch covers a value outside the enumerators and gives plain text colour.
const char* level_colour(CheckLevel level) {
    switch (level) {
        case CheckLevel::ok:
            return "#34d399";
        case CheckLevel::warning:
            return "#f59e0b";
        case CheckLevel::fault:
            return "#f87171";
    }
    return c_text;
}

}  // namespace

// Only builds the widgets; no check runs until start() is called. Qt::Dialog with root as parent
// makes this a separate window that is destroyed together with root.
DoctorDialog::DoctorDialog(QWidget* root) : QWidget(root, Qt::Dialog) {
    auto* layout = frame_tool_dialog(this, "doctor_dialog", "🩺 Kiểm tra Vexaro và Codex",
                                     QSize(620, 560), "KIỂM TRA CẤU HÌNH, ĐĂNG NHẬP & KẾT NỐI",
                                     "doctor_heading");
    summary_ = make_label(this, "", ui_font(10, true), c_muted, c_bg, "doctor_summary");
    summary_->setAlignment(Qt::AlignCenter);
    summary_->setWordWrap(true);
    layout->addWidget(summary_);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("doctor_scroll");
    scroll->setFrameShape(QFrame::NoFrame);
    // The rows widget follows the viewport's width, so long messages wrap instead of needing a
    // horizontal scroll.
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QString("QScrollArea { background: %1; border: none; }").arg(c_bg));
    rows_ = new QWidget(scroll);
    rows_->setObjectName("doctor_rows");
    // The id selector limits this background to the container; a bare QWidget rule would cascade
    // into every row.
    rows_->setStyleSheet(QString("QWidget#doctor_rows { background: %1; }").arg(c_bg));
    rows_layout_ = new QVBoxLayout(rows_);
    rows_layout_->setContentsMargins(0, 4, 0, 4);
    rows_layout_->setSpacing(6);
    // This stretch pushes the rows to the top and must stay the last item: clear_rows() leaves one
    // item behind and show_report() inserts in front of it.
    rows_layout_->addStretch(1);
    scroll->setWidget(rows_);
    layout->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    rerun_ = new DarkButton(this, {{"text", "🔄 Kiểm tra lại"},
                                   {"font", ui_font(9, true)},
                                   {"fg", "#ffffff"},
                                   {"bg", c_accent},
                                   {"activebackground", "#3b82f6"},
                                   {"padx", 10},
                                   {"pady", 5},
                                   {"cursor", "hand2"},
                                   {"command", [this] { start(); }}});
    rerun_->setObjectName("doctor_rerun");
    auto* close_button = make_close_button(this, "doctor_close");
    buttons->addWidget(rerun_);
    buttons->addSpacing(6);
    buttons->addWidget(close_button);
    layout->addLayout(buttons);
}

// running_ is set and cleared on the window's thread, so a plain bool is enough to refuse a second
// run. The button is disabled as well, but callers can reach start() directly.
bool DoctorDialog::start() {
    if (running_) return false;
    running_ = true;
    rerun_->configure({{"state", "disabled"}});
    summary_->setText("● Đang kiểm tra...");
    summary_->setStyleSheet(label_style(c_muted, c_bg));
    run_on_worker<DoctorReport>(
        this, [] { return run_doctor(); },
        [this](Outcome<DoctorReport>& out) {
            // The state is reset before finished() is emitted, so a slot on that signal sees
            // running() as false and may call start() again.
            running_ = false;
            rerun_->configure({{"state", "normal"}});
            if (out.value) {
                show_report(*out.value);
            } else {
                show_failure(out.error);
            }
            emit finished();
        });
    return true;
}

void DoctorDialog::clear_rows() {
    // Everything but the closing stretch.
    while (rows_layout_->count() > 1) {
        // takeAt() hands the item to the caller, and deleting a layout item does not delete its
        // widget, so both need releasing. With three rows and the stretch, count() goes 4, 3, 2, 1
        // and the loop stops after three rounds.
        auto* item = rows_layout_->takeAt(0);
        if (auto* w = item->widget()) w->deleteLater();
        delete item;
    }
}

// Old rows are removed first, so results of an earlier run never stand beneath the failure
// message.
void DoctorDialog::show_failure(const std::string& message) {
    clear_rows();
    summary_->setText(qstr("Không chạy được kiểm tra: " + message));
    summary_->setStyleSheet(label_style(level_colour(CheckLevel::fault), c_bg));
}

void DoctorDialog::show_report(const DoctorReport& report) {
    clear_rows();
    int at = 0;
    // Each row goes in at the next index, ahead of the stretch. Two checks take positions 0 and 1,
    // and the stretch moves to 2.
    for (const auto& check : report.checks) {
        std::string text = std::string(check_level_icon(check.level)) + " " + check.message;
        if (!check.advice.empty()) text += "\n→ " + check.advice;
        auto* row =
            make_label(rows_, text, ui_font(9), level_colour(check.level), c_card, "doctor_check");
        row->setProperty("check_id", QString::fromStdString(check.id));
        row->setProperty("level", check_level_name(check.level));
        row->setWordWrap(true);
        row->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->setStyleSheet(label_style(level_colour(check.level), c_card, 10, 6));
        rows_layout_->insertWidget(at++, row);
    }
    // A single fault outweighs any number of warnings: one fault and three warnings give the fault
    // colour, while no faults and three warnings give the warning colour. A report with neither,
    // even an empty one, counts as ok.
    const CheckLevel worst = report.faults()     ? CheckLevel::fault
                             : report.warnings() ? CheckLevel::warning
                                                 : CheckLevel::ok;
    summary_->setText(qstr(doctor_summary(report)));
    summary_->setStyleSheet(label_style(level_colour(worst), c_bg));
}

DoctorDialog* open_doctor_dialog(QWidget* root) {
    // A window that is already open is returned as it stands; no new run is started on it here.
    if (auto* open = raise_open_dialog<DoctorDialog>(root, "doctor_dialog")) return open;
    auto* dialog = new DoctorDialog(root);
    dialog->show();
    dialog->activateWindow();
    dialog->start();
    return dialog;
}

}  // namespace vexaro
