#pragma once

#include <string>

#include <QFont>
#include <QString>

class QCoreApplication;
class QLabel;
class QWidget;

class QListWidget;

namespace vexaro {

// The colours every desktop window shares.
inline constexpr const char* c_bg = "#0f172a";
inline constexpr const char* c_card = "#1e293b";
inline constexpr const char* c_card_active = "#1e3a5f";
inline constexpr const char* c_border = "#334155";
inline constexpr const char* c_text = "#f8fafc";
inline constexpr const char* c_muted = "#94a3b8";
inline constexpr const char* c_accent = "#2563eb";
inline constexpr const char* c_gold = "#f59e0b";

// "Segoe UI" / "Consolas" where installed; otherwise the system's sans and
// monospace faces. A colour emoji face comes last so pictographs the text
// face lacks are drawn in colour.
QFont ui_font(int points, bool bold = false);
QFont mono_font(int points);

QString qstr(const std::string& s);
std::string to_std(const QString& s);

// Colours and inner spacing of a plain label, as a style sheet.
QString label_style(const std::string& fg, const std::string& bg, int padx = 0, int pady = 0);

// Extra room above a line of text in this font for capitals with stacked
// Vietnamese marks (Ắ, Ố), which rise past the ascent of many faces.
int accent_room(const QFont& font);

// Dark scroll bars, progress bars and context menus for a window's style sheet.
QString dark_controls_style();

// The dark list of the small windows: the card colour, the accent for the
// selected row in every state, no frame; item_padding in pixels round each row.
void style_dark_list(QListWidget* list, int item_padding = 0);

// Paints a window (its object name already set) in the shared background,
// with dark scroll bars, progress bars and menus,
// through the style sheet and the palette, so no platform style shows through.
void fill_window_background(QWidget* window);

// A modal window of its own above parent, in the shared background, that
// deletes itself when closed.
QWidget* make_modal_window(QWidget* parent, const char* object_name, const std::string& title,
                           int width, int height);

// Asks the system for a dark title bar on every window and dialog the
// application shows from now on (message boxes too), so no light frame
// stands round the dark theme. A window whose native handle is made again
// is asked again. Installing it more than once changes nothing.
void use_dark_frames(QCoreApplication& app);

// A plain-text label with the given font and colours.
QLabel* make_label(QWidget* parent, const std::string& text, const QFont& font,
                   const std::string& fg, const std::string& bg, const char* object_name = nullptr);

}  // namespace vexaro
