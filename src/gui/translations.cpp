/*
 * Answers Qt's lookups of its own built-in texts from a table compiled into the program, through a
 * translator installed on the application.
 */
#include "gui/translations.h"

#include <cstring>

#include <QCoreApplication>
#include <QTranslator>

namespace vexaro {

namespace {

// Context and source together are the key, so "&Undo" has one row for QLineEdit and another for
// QWidgetTextControl. The & marks the shortcut letter.
struct Entry {
    const char* context;
    const char* source;
    const char* text;
};

// The toolkit's source texts, as its own translators see them.
constexpr Entry kTexts[] = {
    {"QLineEdit", "&Undo", "&Hoàn tác"},
    {"QLineEdit", "&Redo", "&Làm lại"},
    {"QLineEdit", "Cu&t", "Cắ&t"},
    {"QLineEdit", "&Copy", "&Sao chép"},
    {"QLineEdit", "&Paste", "&Dán"},
    {"QLineEdit", "Delete", "Xóa"},
    {"QLineEdit", "Select All", "Chọn tất cả"},
    {"QWidgetTextControl", "&Undo", "&Hoàn tác"},
    {"QWidgetTextControl", "&Redo", "&Làm lại"},
    {"QWidgetTextControl", "Cu&t", "Cắ&t"},
    {"QWidgetTextControl", "&Copy", "&Sao chép"},
    {"QWidgetTextControl", "Copy &Link Location", "Sao chép địa chỉ &liên kết"},
    {"QWidgetTextControl", "&Paste", "&Dán"},
    {"QWidgetTextControl", "Delete", "Xóa"},
    {"QWidgetTextControl", "Select All", "Chọn tất cả"},
    {"QPlatformTheme", "OK", "Đồng ý"},
    {"QPlatformTheme", "Cancel", "Hủy"},
    {"QPlatformTheme", "Close", "Đóng"},
    {"QPlatformTheme", "Yes", "Có"},
    {"QPlatformTheme", "No", "Không"},
};

class VietnameseToolkitTexts : public QTranslator {
  public:
    using QTranslator::QTranslator;

    // A null string means "not known here": Qt then asks the next translator or shows the source
    // text. The disambiguation and the count are ignored.
    QString translate(const char* context, const char* source, const char*, int) const override {
        if (!context || !source) return {};
        for (const auto& e : kTexts) {
            if (std::strcmp(e.context, context) == 0 && std::strcmp(e.source, source) == 0)
                return QString::fromUtf8(e.text);
        }
        return {};
    }
    // No translation file is loaded, which the base class would report as empty.
    bool isEmpty() const override { return false; }
};

}  // namespace

void install_vietnamese_toolkit_texts() {
    auto* app = QCoreApplication::instance();
    if (!app || app->findChild<VietnameseToolkitTexts*>()) return;
    // installTranslator takes no ownership; the application, as the parent, deletes the
    // translator.
    QCoreApplication::installTranslator(new VietnameseToolkitTexts(app));
}

}  // namespace vexaro
