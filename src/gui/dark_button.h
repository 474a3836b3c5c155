#pragma once

#include <functional>
#include <map>
#include <string>
#include <variant>

#include <QFont>
#include <QLabel>

namespace vexaro {

// The one button of the desktop windows: a text label that behaves as a flat
// button. It shows exactly the colours it is given, lights up in its hover
// colour under the pointer, acts on the press of the left button and never
// takes the keyboard focus.
//
// Options work as for a toolkit label: text, bg/background, fg/foreground,
// font, cursor ("hand2", "arrow", ...), padx, pady, relief, bd/borderwidth and
// anchor belong to the label; command, state ("normal"/"disabled") and
// activebackground belong to the button.
class DarkButton : public QLabel {
    Q_OBJECT

  public:
    using Command = std::function<void()>;
    using Value = std::variant<std::string, int, QFont, Command>;
    using Options = std::map<std::string, Value>;

    // The option record and the named options; a named option wins.
    explicit DarkButton(QWidget* parent, Options options = {}, const Options& named = {});

    // Changes options. With none, returns every label option and its value;
    // otherwise returns nothing, as the label's own configuration does.
    Options configure(Options options = {});
    Options config(Options options = {}) { return configure(std::move(options)); }

    // "state" gives the stored state and "activebackground" the hover colour;
    // any other option is read from the label. Unknown options throw
    // std::invalid_argument.
    Value cget(const std::string& key) const;
    std::string cget_text(const std::string& key) const;

    // button["bg"] = "#123456"; std::string s = button.cget_text("bg");
    class OptionRef {
      public:
        OptionRef& operator=(Value v) {
            button_.configure({{key_, std::move(v)}});
            return *this;
        }
        operator Value() const { return button_.cget(key_); }

      private:
        friend class DarkButton;
        OptionRef(DarkButton& b, std::string key) : button_(b), key_(std::move(key)) {}
        DarkButton& button_;
        std::string key_;
    };
    OptionRef operator[](const std::string& key) { return OptionRef(*this, key); }
    Value operator[](const std::string& key) const { return cget(key); }

    // Whether the label underneath holds the option (it never holds "state").
    bool label_has_option(const std::string& key) const;

    const std::string& state() const { return state_; }
    const std::string& hover_background() const { return hover_bg_; }
    // The background on screen right now.
    std::string shown_background() const;

    void _on_click();
    void _on_enter();
    void _on_leave();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    Options label_configure(Options options);
    void apply_label_options();
    static std::string canonical(const std::string& key);
    static Options canonicalize(Options options);

    Command action_;
    std::string state_ = "normal";
    std::string normal_bg_;
    std::string hover_bg_;
    Options label_options_;
};

// The text of a text option value ("" for other kinds).
std::string option_text(const DarkButton::Value& v);

}  // namespace vexaro
