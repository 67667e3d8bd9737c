// SPDX-License-Identifier: MIT
// What every Pasteboard promises, run against the test double and the Qt
// clipboard alike, so that the double cannot drift from the real layer the
// inserter's clipboard borrowing relies on.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>

#include "platform/linux/x11/qt_pasteboard.h"
#include "platform/testing/fake_pasteboard.h"

namespace veskaro {
namespace {

// One implementation with the control side the contract needs: another
// program copying text.
struct PasteboardSubject {
    std::unique_ptr<Pasteboard> pasteboard;
    std::function<void(const QString&)> copyElsewhere;
};

struct Implementation {
    const char* name;
    std::function<PasteboardSubject()> make;
};

PasteboardSubject fake()
{
    auto pasteboard = std::make_unique<FakePasteboard>();
    FakePasteboard* raw = pasteboard.get();
    return {std::move(pasteboard), [raw](const QString& text) { raw->copyTextByOtherProgram(text); }};
}

PasteboardSubject qt()
{
    // The clipboard outlives the subject: start each test from an empty one.
    QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
    QCoreApplication::processEvents();
    return {std::make_unique<QtPasteboard>(),
            [](const QString& text) { QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard); }};
}

class PasteboardContract : public ::testing::TestWithParam<Implementation> {
protected:
    void SetUp() override { subject = GetParam().make(); }
    Pasteboard& board() { return *subject.pasteboard; }
    // Lets any late notification of the clipboard arrive.
    static void settle() { QCoreApplication::processEvents(); }

    PasteboardSubject subject;
};

TEST_P(PasteboardContract, TextWithMarkersReadsBackWithEveryType)
{
    const QList<Pasteboard::Marker> markers{{QStringLiteral("application/x-veskaro-transient"), QByteArray()},
                                            {QStringLiteral("application/x-veskaro-source"), QByteArray("dictation")}};
    ASSERT_TRUE(board().writeText(QStringLiteral("今日は、いい天気です。"), markers));
    settle();

    EXPECT_EQ(board().text(), QStringLiteral("今日は、いい天気です。"));
    const auto types = board().types();
    ASSERT_TRUE(types.has_value());
    EXPECT_TRUE(types->contains(QStringLiteral("text/plain")));
    for (const auto& marker : markers)
        EXPECT_TRUE(types->contains(marker.type)) << marker.type.toStdString();
    const auto formats = board().formats();
    ASSERT_TRUE(formats.has_value());
    EXPECT_TRUE(formats->contains(Pasteboard::Format{QStringLiteral("application/x-veskaro-source"), "dictation"}));
    EXPECT_TRUE(formats->contains(Pasteboard::Format{QStringLiteral("text/plain"), QStringLiteral("今日は、いい天気です。").toUtf8()}));
}

TEST_P(PasteboardContract, FormatsGivenBackAreWhatWasCopied)
{
    const QList<Pasteboard::Format> copied{{QStringLiteral("text/plain"), QByteArray("plain")},
                                           {QStringLiteral("text/html"), QByteArray("<b>bold</b>")}};
    board().writeFormats(copied);
    settle();
    const auto formats = board().formats();
    ASSERT_TRUE(formats.has_value());
    for (const auto& format : copied)
        EXPECT_TRUE(formats->contains(format)) << format.first.toStdString();
    EXPECT_EQ(board().text(), QStringLiteral("plain"));
}

TEST_P(PasteboardContract, AClearedClipboardOffersNothingButCanBeRead)
{
    board().setText(QStringLiteral("消える"));
    board().clear();
    settle();
    EXPECT_EQ(board().types(), std::optional<QStringList>(QStringList()));
    EXPECT_EQ(board().text(), std::nullopt);
}

// The inserter compares the counter before and after its own write to tell
// another program's copy from its own: a write of ours must move it exactly
// once, even after late notifications, and a copy elsewhere must move it too.
TEST_P(PasteboardContract, TheCounterMovesOncePerOwnChangeAndWithCopiesElsewhere)
{
    struct Step {
        const char* name;
        std::function<void(PasteboardSubject&)> change;
        int ownMoves; // -1: moves, by how much is not ours to say
    };
    const Step steps[] = {
        {"setText", [](PasteboardSubject& s) { s.pasteboard->setText(QStringLiteral("一")); }, 1},
        {"writeText", [](PasteboardSubject& s) { ASSERT_TRUE(s.pasteboard->writeText(QStringLiteral("二"), {})); }, 1},
        {"writeFormats",
         [](PasteboardSubject& s) { s.pasteboard->writeFormats({{QStringLiteral("text/plain"), QByteArray("3")}}); }, 1},
        {"clear", [](PasteboardSubject& s) { s.pasteboard->clear(); }, 1},
        {"copy elsewhere", [](PasteboardSubject& s) { s.copyElsewhere(QStringLiteral("よそ")); }, -1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        settle();
        const qint64 before = board().changeCount();
        step.change(subject);
        settle();
        const qint64 moved = board().changeCount() - before;
        if (step.ownMoves < 0)
            EXPECT_GT(moved, 0);
        else
            EXPECT_EQ(moved, step.ownMoves);
    }
    EXPECT_EQ(board().text(), QStringLiteral("よそ")) << "another program's copy is what the clipboard holds";
}

INSTANTIATE_TEST_SUITE_P(Implementations, PasteboardContract,
                         ::testing::Values(Implementation{"Fake", fake}, Implementation{"Qt", qt}),
                         [](const ::testing::TestParamInfo<Implementation>& info) { return std::string(info.param.name); });

} // namespace
} // namespace veskaro
