// SPDX-License-Identifier: MIT
// What every KeyboardOutput promises, run against the double and the X11
// layer alike: the inserter and the controller are tested on the double, so
// it must answer and order its keys as XTest into a real field does.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <QClipboard>
#include <QGuiApplication>

#include "platform/linux/atspi/atspi_accessibility.h"
#include "platform/linux/x11/x11_keyboard_output.h"
#include "platform/testing/fake_keyboard_output.h"
#include "support/fields_window_process.h"
#include "support/wait.h"

using namespace Qt::Literals::StringLiterals;

namespace veskaro {
namespace {

using testing::FieldsWindow;
using testing::waitFor;

// The layer, and what the focused text field holds after its keys.
struct Output {
    std::unique_ptr<KeyboardOutput> keyboard;
    std::function<QString()> fieldText;
    std::shared_ptr<FieldsWindow> window;
};

struct Implementation {
    const char* name;
    std::function<std::optional<QString>()> missing;
    std::function<Output()> make;
};

// The double's keys, as a field would take them: typed text as written, a
// paste as the clipboard's text at the time.
Output fake()
{
    auto keyboard = std::make_unique<FakeKeyboardOutput>();
    auto* raw = keyboard.get();
    auto pasted = std::make_shared<QStringList>();
    return {std::move(keyboard), [raw] {
                QString text;
                for (const QString& event : raw->events) {
                    if (event.startsWith(u"type:"_s))
                        text += event.mid(5);
                    else if (event == u"paste"_s)
                        text += QGuiApplication::clipboard()->text();
                }
                return text;
            },
            nullptr};
}

// Keys go to whichever window has the focus: the test waits until the field
// window has it (without a window manager, it takes it itself a little after
// it shows). The tracker must be running before the window takes the focus.
Output x11()
{
    static AtspiAccessibility focusTracker;
    focusTracker.start();
    auto window = std::make_shared<FieldsWindow>(u"text"_s);
    if (!window->waitReady())
        return {};
    const bool focused = waitFor([&] {
        const auto focus = focusTracker.focusedElement();
        return focus.element && focus.element->processId() == window->pid();
    }, 5000);
    if (!focused || !window->command("focus text"))
        return {};
    return {std::make_unique<X11KeyboardOutput>(), [window] { return window->text(u"text"_s); }, window};
}

std::optional<QString> noDisplay()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")
        || QGuiApplication::platformName() != u"xcb"_s)
        return u"needs the X display and the accessibility bus of the test session"_s;
    return std::nullopt;
}

// Counts the answers of one call and whether one came inside the call.
struct Answers {
    int sent = 0;
    int failed = 0;
    bool insideTheCall = false;
    bool calling = false;
    std::function<void(bool)> callback()
    {
        return [this](bool ok) {
            insideTheCall = insideTheCall || calling;
            ++(ok ? sent : failed);
        };
    }
};

class KeyboardOutputContract : public ::testing::TestWithParam<Implementation> {
protected:
    void SetUp() override
    {
        if (const auto missing = GetParam().missing())
            GTEST_SKIP() << missing->toStdString();
        output = GetParam().make();
        ASSERT_TRUE(output.keyboard) << "the field window did not start or take the focus";
    }

    bool fieldHolds(const QString& expected)
    {
        return waitFor([&] { return output.fieldText() == expected; }, 5000);
    }

    Output output;
};

TEST_P(KeyboardOutputContract, APasteBringsTheClipboardsTextAndAnswersOnce)
{
    QGuiApplication::clipboard()->setText(u"貼り付ける文章"_s);
    ASSERT_TRUE(waitFor([] { return QGuiApplication::clipboard()->text() == u"貼り付ける文章"_s; }));
    Answers answers;
    answers.calling = true;
    output.keyboard->pressPaste(answers.callback());
    answers.calling = false;
    ASSERT_TRUE(fieldHolds(u"貼り付ける文章"_s)) << output.fieldText().toStdString();
    ASSERT_TRUE(waitFor([&] { return answers.sent == 1; }));
    EXPECT_EQ(answers.failed, 0);
    EXPECT_FALSE(answers.insideTheCall) << "the answer came before the call returned";
}

TEST_P(KeyboardOutputContract, TextsArriveWholeInOrderAndEachAnswersOnceFromTheEventLoop)
{
    const QString first = u"今日は晴れ🎉、\n明日は"_s;
    const QString second = u"雨です ABC 123"_s;
    Answers a;
    Answers b;
    a.calling = true;
    output.keyboard->type(first, a.callback());
    a.calling = false;
    b.calling = true;
    output.keyboard->type(second, b.callback());
    b.calling = false;

    ASSERT_TRUE(fieldHolds(first + second)) << output.fieldText().toStdString();
    ASSERT_TRUE(waitFor([&] { return a.sent + b.sent == 2; }));
    EXPECT_EQ(a.sent, 1);
    EXPECT_EQ(b.sent, 1);
    EXPECT_EQ(a.failed + b.failed, 0);
    EXPECT_FALSE(a.insideTheCall || b.insideTheCall) << "an answer came before the call returned";
}

INSTANTIATE_TEST_SUITE_P(Implementations, KeyboardOutputContract,
                         ::testing::Values(Implementation{"Fake", [] { return std::optional<QString>(); }, fake},
                                           Implementation{"X11", noDisplay, x11}),
                         [](const ::testing::TestParamInfo<Implementation>& info) { return info.param.name; });

} // namespace
} // namespace veskaro
