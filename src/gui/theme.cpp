/*
 * Builds the fonts, style sheets and ready-styled widgets that give the windows one dark look.
 * Windows get their background through fill_window_background(), which make_modal_window() calls
 * for new dialogs, and make_label() combines a font, label_style() and accent_room() into a
 * finished label. Colours are set in the style sheet and, for windows and lists, in the palette as
 * well. Title bars lie outside Qt's styling, so an application-wide event filter asks the platform
 * for dark ones as windows are shown.
 */
#include "gui/theme.h"

#include <algorithm>
#include <cstdint>

#include <QColor>
#include <QCoreApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QPalette>
#include <QStringList>
#include <QWidget>

#include "platform/window.h"

namespace vexaro {

namespace {

// Returns the families in order of preference, the wanted one first. Empty names and repeats are
// dropped, so a system font that is also in the fixed list appears once, at its earlier place.
QStringList with_fallbacks(const QString& wanted, const QStringList& fallbacks) {
    QStringList families{wanted};
    for (const auto& f : fallbacks) {
        if (!f.isEmpty() && !families.contains(f)) families << f;
    }
    // Pictographs missing from the text faces: colour emoji where installed.
    families << "Segoe UI Emoji"
             << "Apple Color Emoji"
             << "Noto Color Emoji";
    return families;
}

QFont make_font(const QStringList& families, QFont::StyleHint hint, int points, bool bold) {
    QFont font;
    font.setFamilies(families);
    // The hint guides Qt's choice of a substitute when none of the listed families is installed.
    font.setStyleHint(hint);
    font.setPointSize(points);
    font.setBold(bold);
    return font;
}

}  // namespace

QFont ui_font(int points, bool bold) {
    // Built once, on the first call, and reused for every size and weight. That call needs the GUI
    // application to exist already, since it queries the font database; a later change of the
    // system font is not picked up.
    static const QStringList families = with_fallbacks(
        "Segoe UI", {QFontDatabase::systemFont(QFontDatabase::GeneralFont).family(), "Noto Sans",
                     "DejaVu Sans", "Liberation Sans", "Helvetica", "Arial"});
    return make_font(families, QFont::SansSerif, points, bold);
}

QFont mono_font(int points) {
    static const QStringList families =
        with_fallbacks("Consolas", {QFontDatabase::systemFont(QFontDatabase::FixedFont).family(),
                                    "DejaVu Sans Mono", "Liberation Mono", "Menlo", "Courier New"});
    return make_font(families, QFont::Monospace, points, false);
}

QString qstr(const std::string& s) { return QString::fromStdString(s); }
std::string to_std(const QString& s) { return s.toStdString(); }

QString label_style(const std::string& fg, const std::string& bg, int padx, int pady) {
    // CSS takes the vertical padding first, so pady fills %3 and padx %4: padx 8 and pady 2 give
    // "padding: 2px 8px;".
    return QString("color: %1; background-color: %2; border: none; padding: %3px %4px;")
        .arg(qstr(fg), qstr(bg))
        .arg(pady)
        .arg(padx);
}

int accent_room(const QFont& font) {
    // Capitals with two marks stacked above them rise past the ascent of
    // many faces; the label's line height alone would cut them off.
    const QFontMetrics fm(font);
    const QRect ink = fm.boundingRect(QString::fromUtf8("ẮẰẲẴẤẦẨẪẾỀỂỄỐỒỔỖỚỜỞỠẢ"));
    // The rectangle is relative to the baseline, with y growing downwards, so its top is negative.
    // A top of -15 with an ascent of 12 leaves 3 pixels to add; a top of -11 would give -1, which
    // is raised to 0.
    return std::max(0, -ink.top() - fm.ascent());
}

QString dark_controls_style() {
    return QString(
               "QScrollBar:vertical { background: %1; width: 12px; margin: 0; border: none; }"
               " QScrollBar:horizontal { background: %1; height: 12px; margin: 0; border: none; }"
               " QScrollBar::handle { background: %2; border-radius: 4px; margin: 2px; }"
               " QScrollBar::handle:vertical { min-height: 24px; }"
               " QScrollBar::handle:horizontal { min-width: 24px; }"
               " QScrollBar::handle:hover { background: #64748b; }"
               " QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; }"
               " QScrollBar::add-page, QScrollBar::sub-page { background: none; }"
               " QProgressBar { background-color: %1; border: 1px solid %3; border-radius: 4px;"
               " min-height: 12px; max-height: 12px; }"
               " QProgressBar::chunk { background-color: #10b981; border-radius: 3px; }"
               " QMenu { background-color: %1; color: %4; border: 1px solid %3; }"
               " QMenu::item:selected { background-color: %5; color: #ffffff; }"
               " QMenu::item:disabled { color: #64748b; }"
               " QMenu::separator { height: 1px; background: %3; margin: 4px 6px; }")
        .arg(c_card, "#475569", c_border, c_text, c_accent);
}

void fill_window_background(QWidget* window) {
    window->setStyleSheet(
        QString("#%1 { background-color: %2; } ").arg(window->objectName(), c_bg) +
        dark_controls_style());
    QPalette pal = window->palette();
    pal.setColor(QPalette::Window, QColor(c_bg));
    window->setPalette(pal);
    window->setAutoFillBackground(true);
}

// Returns the window unshown, for the caller to fill and show. Qt::Dialog makes it a top-level
// window despite its parent. As closing deletes it, a pointer kept beyond that needs to be a
// QPointer or similar.
QWidget* make_modal_window(QWidget* parent, const char* object_name, const std::string& title,
                           int width, int height) {
    auto* window = new QWidget(parent, Qt::Dialog);
    // Has to come before fill_window_background(), which builds its selector from this name.
    window->setObjectName(object_name);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowModality(Qt::ApplicationModal);
    window->setWindowTitle(qstr(title));
    window->resize(width, height);
    fill_window_background(window);
    return window;
}

QLabel* make_label(QWidget* parent, const std::string& text, const QFont& font,
                   const std::string& fg, const std::string& bg, const char* object_name) {
    auto* label = new QLabel(parent);
    // Set so that names and messages containing markup characters appear as written.
    label->setTextFormat(Qt::PlainText);
    label->setText(qstr(text));
    label->setFont(font);
    label->setStyleSheet(label_style(fg, bg));
    label->setContentsMargins(0, accent_room(font), 0, 0);
    if (object_name) label->setObjectName(object_name);
    return label;
}

void style_dark_list(QListWidget* list, int item_padding) {
    // Either empty or a complete declaration such as " padding: 6px;", so it can be dropped into
    // the item rule as it is.
    const QString padding = item_padding > 0 ? QString(" padding: %1px;").arg(item_padding) : "";
    list->setStyleSheet(
        // Every selected and hovered state named, or the platform style
        // paints its own shaded highlight instead of the plain accent.
        QString("QListWidget { color: #ffffff; background-color: %1; border: none; outline: 0; }"
                " QListWidget::item { border: none; background: %1;%3 }"
                " QListWidget::item:hover { background: %1; }"
                " QListWidget::item:selected, QListWidget::item:selected:active,"
                " QListWidget::item:selected:!active, QListWidget::item:selected:hover"
                " { background: %2; color: #ffffff; }")
            .arg(c_card, c_accent, padding));
    QPalette pal = list->palette();
    // The inactive group is set too, so the selected row keeps its accent when the window loses
    // focus.
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(group, QPalette::Highlight, QColor(c_accent));
        pal.setColor(group, QPalette::HighlightedText, QColor("#ffffff"));
    }
    list->setPalette(pal);
}

namespace {

// Watches events for the whole application and acts on the Show event of top-level windows. It
// returns false on every path, so the event always continues to its receiver.
class DarkFrames : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A window's native handle exists when it is shown, and the frame is
        // not yet on screen: asking now spares a light flash.
        if (event->type() != QEvent::Show) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget == nullptr || !widget->isWindow()) return false;
        const auto type = widget->windowType();
        if (type != Qt::Window && type != Qt::Dialog) return false;  // menus, tips: no title bar
        const auto handle = static_cast<qulonglong>(widget->winId());
        // The property holds the handle last asked about. On a new widget it is unset and reads as
        // 0, so the first show goes on; showing the same window again stops here, and a recreated
        // handle differs and is asked about again.
        if (widget->property(kAsked).toULongLong() == handle) return false;
        widget->setProperty(kAsked, handle);
        platform::use_dark_title_bar(static_cast<std::uintptr_t>(handle));
        return false;
    }

  private:
    static constexpr const char* kAsked = "vexaroDarkFrame";
};

}  // namespace

void use_dark_frames(QCoreApplication& app) {
    static constexpr const char* kName = "vexaroDarkFrames";
    // The filter is a direct child of the application under a fixed name, which is how a second
    // call finds it and returns. The application also owns and deletes it.
    if (app.findChild<QObject*>(kName, Qt::FindDirectChildrenOnly) != nullptr) return;
    auto* filter = new DarkFrames(&app);
    filter->setObjectName(kName);
    app.installEventFilter(filter);
}

}  // namespace vexaro
