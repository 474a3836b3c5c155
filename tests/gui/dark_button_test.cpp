/*
 * Checks a label-based button that takes its options as a map of names and values: colours, hover,
 * cursor, press handling and later changes. The hover colour is settled at creation from the
 * background unless one is given, while the state option overrides the cursor and blocks both
 * hover and action. Most tests read the result through shown_background or cget_text, and a few
 * send real Qt events to show that the handlers are connected.
 */
#include <stdexcept>

#include <gtest/gtest.h>
#include <QEnterEvent>
#include <QTest>
#include <QWidget>

#include "gui/dark_button.h"
#include "gui/theme.h"

namespace vexaro {
namespace {

using Options = DarkButton::Options;

class DarkButtonTest : public ::testing::Test {
  protected:
    // The buttons are locals of each test and so are destroyed before this parent. Each removes
    // itself from the parent on destruction, so nothing is deleted twice.
    QWidget parent;
};

TEST_F(DarkButtonTest, BackgroundAndHoverRules) {
    // Each row gives a background and the hover colour that should follow from it. Only certain
    // backgrounds have a hover of their own; #10b981, for one, falls back to #475569, the same as
    // a button with no background.
    struct Case {
        const char* what;
        Options options;
        const char* normal;
        const char* hover;
    } cases[] = {
        {"no background at all", {}, "#334155", "#475569"},
        {"accent blue", {{"bg", "#2563eb"}}, "#2563eb", "#3b82f6"},
        {"long option name", {{"background", "#2563eb"}}, "#2563eb", "#3b82f6"},
        {"green", {{"bg", "#059669"}}, "#059669", "#047857"},
        {"update green is not special", {{"bg", "#10b981"}}, "#10b981", "#475569"},
        {"empty hover counts as absent",
         {{"bg", "#2563eb"}, {"activebackground", ""}},
         "#2563eb",
         "#3b82f6"},
        {"given hover", {{"bg", "#059669"}, {"activebackground", "#123456"}}, "#059669", "#123456"},
        {"short name wins", {{"bg", "#059669"}, {"background", "#2563eb"}}, "#059669", "#047857"},
    };
    for (const auto& c : cases) {
        // A new button for each case, because the hover colour is derived when the button is
        // created.
        DarkButton b(&parent, c.options);
        EXPECT_EQ(b.shown_background(), c.normal) << c.what;
        EXPECT_EQ(b.cget_text("bg"), c.normal) << c.what;
        b._on_enter();
        EXPECT_EQ(b.shown_background(), c.hover) << c.what;
        b._on_leave();
        EXPECT_EQ(b.shown_background(), c.normal) << c.what;
    }
}

TEST_F(DarkButtonTest, RealPointerEventsLightItUp) {
    DarkButton b(&parent, {{"bg", "#2563eb"}});
    // sendEvent delivers the event before it returns, so the colour can be checked straight away
    // without running the event loop.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(&b, &enter);
    EXPECT_EQ(b.shown_background(), "#3b82f6");
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&b, &leave);
    EXPECT_EQ(b.shown_background(), "#2563eb");
    EXPECT_TRUE(b.styleSheet().contains("#2563eb"));
}

TEST_F(DarkButtonTest, ActsOnThePressOfTheLeftButtonOnly) {
    int clicks = 0;
    DarkButton b(&parent, {{"text", "Go"}, {"command", DarkButton::Command([&] { ++clicks; })}});
    QTest::mousePress(&b, Qt::LeftButton);
    EXPECT_EQ(clicks, 1) << "the action runs on the press, before any release";
    QTest::mouseRelease(&b, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    // A full click of the other button, press and release, must leave the count at 1.
    QTest::mouseClick(&b, Qt::RightButton);
    EXPECT_EQ(clicks, 1);

    DarkButton silent(&parent, {{"text", "No action"}});
    // Without a command the press must be ignored, not call an empty function.
    QTest::mouseClick(&silent, Qt::LeftButton);  // nothing to run, nothing happens

    EXPECT_EQ(b.focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(b.cursor().shape(), Qt::PointingHandCursor);
}

// Disabled is an option of the button and not Qt's own disabled state. Qt would grey out the text,
// so the widget stays enabled and the handlers do the refusing.
TEST_F(DarkButtonTest, DisabledButtonKeepsItsLookAndIgnoresEverything) {
    int clicks = 0;
    DarkButton b(&parent, {{"bg", "#065f46"},
                           {"fg", "#34d399"},
                           {"text", "✓ Đang sử dụng"},
                           {"state", "disabled"},
                           {"command", DarkButton::Command([&] { ++clicks; })}});
    QTest::mouseClick(&b, Qt::LeftButton);
    EXPECT_EQ(clicks, 0);
    b._on_enter();
    EXPECT_EQ(b.shown_background(), "#065f46");
    EXPECT_EQ(b.cursor().shape(), Qt::ArrowCursor);
    EXPECT_TRUE(b.isEnabled()) << "the label itself is never greyed out";
    EXPECT_EQ(b.text(), QString("✓ Đang sử dụng"));
    EXPECT_EQ(b.cget_text("state"), "disabled");
    EXPECT_EQ(option_text(b["state"]), "disabled");
    // The state is kept by the button itself and is not passed on to the label, although cget and
    // the index operator both answer for it.
    EXPECT_FALSE(b.label_has_option("state"));
}

TEST_F(DarkButtonTest, ConfigureRules) {
    int first = 0, second = 0;
    DarkButton b(&parent, {{"command", DarkButton::Command([&] { ++first; })}});

    // Both options arrive in one call, and the disabled state wins over the cursor asked for;
    // going back to normal brings the hand back.
    b.configure({{"state", "disabled"}, {"cursor", "hand2"}});
    EXPECT_EQ(b.cursor().shape(), Qt::ArrowCursor) << "the state decides the cursor";
    EXPECT_EQ(b.cget_text("cursor"), "arrow");
    b.configure({{"state", "normal"}});
    EXPECT_EQ(b.cursor().shape(), Qt::PointingHandCursor);

    // A background given later does not change the hover colour derived at creation.
    b.config({{"bg", "#2563eb"}});
    EXPECT_EQ(b.shown_background(), "#2563eb");
    b._on_enter();
    // The button was created without a background, so it keeps the default hover #475569. Had
    // #2563eb been given at creation, this would be #3b82f6.
    EXPECT_EQ(b.shown_background(), "#475569");
    b._on_leave();
    EXPECT_EQ(b.shown_background(), "#2563eb");

    // Assigning through the index operator works like configure, and an explicit hover colour
    // replaces the derived one even after creation.
    b["activebackground"] = std::string("#abcdef");
    b._on_enter();
    EXPECT_EQ(b.shown_background(), "#abcdef");
    b._on_leave();

    b.configure({{"command", DarkButton::Command([&] { ++second; })}, {"text", "Mới"}});
    QTest::mouseClick(&b, Qt::LeftButton);
    // The new command replaces the old one and is not added to it, so the first counter never
    // moves.
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(b.text(), QString("Mới"));
    b["text"] = std::string("Khác");
    EXPECT_EQ(option_text(b["text"]), "Khác");

    // Called without arguments, configure returns the label's options. State and command belong to
    // the button and are left out, while unknown names throw on writing as well as on reading.
    const Options all = b.configure();
    EXPECT_TRUE(all.count("text"));
    EXPECT_FALSE(all.count("state"));
    EXPECT_FALSE(all.count("command"));
    EXPECT_THROW(b.configure({{"nonsense", 1}}), std::invalid_argument);
    EXPECT_THROW(b.cget("nonsense"), std::invalid_argument);
}

TEST_F(DarkButtonTest, CreationDefaultsAndCallerChoices) {
    DarkButton plain(&parent);
    EXPECT_EQ(plain.cget_text("relief"), "flat");
    EXPECT_EQ(plain.cget_text("bd"), "0");
    EXPECT_EQ(plain.cget_text("padx"), "10");
    EXPECT_EQ(plain.cget_text("pady"), "4");
    EXPECT_EQ(plain.cget_text("cursor"), "hand2");

    // The second map overrides the first: padx is 14 and not 16, while pady, named only in the
    // first, stays 8 in place of the default 4.
    DarkButton chosen(&parent, {{"padx", 16}, {"pady", 8}, {"cursor", "arrow"}}, {{"padx", 14}});
    EXPECT_EQ(chosen.cget_text("padx"), "14") << "a named option wins over the record";
    EXPECT_EQ(chosen.cget_text("pady"), "8");
    EXPECT_EQ(chosen.cursor().shape(), Qt::ArrowCursor);

    // Text sits in the middle of a button stretched wider than it, unless anchored.
    EXPECT_EQ(plain.alignment(), Qt::AlignCenter);
    DarkButton west(&parent, {{"anchor", "w"}});
    EXPECT_EQ(west.alignment(), Qt::AlignLeft | Qt::AlignVCenter);
}

// The exception must stop inside the button, since Qt does not support exceptions passing through
// its event handling. The second click shows that the first failure has not disabled the action.
TEST_F(DarkButtonTest, AFailingActionLeavesTheButtonUsable) {
    int runs = 0;
    DarkButton b(&parent, {{"command", DarkButton::Command([&] {
                                ++runs;
                                throw std::runtime_error("hỏng");
                            })}});
    QTest::mouseClick(&b, Qt::LeftButton);
    QTest::mouseClick(&b, Qt::LeftButton);
    EXPECT_EQ(runs, 2);
}

}  // namespace
}  // namespace vexaro
