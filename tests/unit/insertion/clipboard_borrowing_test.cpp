// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "core/insertion/clipboard_borrowing.h"
#include "platform/testing/fake_pasteboard.h"

using namespace Qt::Literals::StringLiterals;

namespace veskaro {
namespace {

namespace cb = ClipboardBorrowing;
using Formats = QList<Pasteboard::Format>;

// Checks the rules for using the clipboard as a temporary carrier for text. A snapshot is taken
// only if the content can be put back in full; otherwise a block names the reason for the log.
// After the temporary text is written, the snapshot is restored only if nobody has copied since,
// which the change count tells. Other tests cover when a plain write must give way to existing
// content and how marks from before and after a paste are compared. Everything runs against a fake
// pasteboard that plays the other programs.
TEST(ClipboardBorrowingTest, BorrowsOnlyWhatCanBeGivenBack)
{
    struct Row {
        const char* name;
        Formats formats;
        bool unreadable = false;
        std::optional<cb::ClipboardSnapshot> snapshot;
        // Asked only once the snapshot failed: a text-only clipboard then
        // means its text could not be read.
        std::optional<cb::BorrowBlock> block;
        // Narrower than being blocked: the concealed copy and the application/x- types stop a
        // borrow, yet do not count as visible content.
        bool visible = false;
    };
    // borrowBlock is given only type names, never the data. For a text-only clipboard it therefore
    // gives this answer even in rows where the snapshot succeeded, which is why those rows expect
    // it.
    const auto noText = cb::BorrowBlock::plainTextUnavailable();
    // A block lists only the types that prevent borrowing, so image plus text names just the
    // image. Names come out sorted whatever order they were offered in. One containing a line
    // break is replaced by a placeholder, so it cannot split the log line that prints it.
    const Row rows[] = {
        // Borrowable
        {"empty", {}, false, cb::ClipboardSnapshot::empty(), std::nullopt},
        {"plain text", {{u"text/plain"_s, "あ"}}, false, cb::ClipboardSnapshot::plainText(u"あ"_s), noText},
        {"text with HTML and X11 names", {{u"text/html"_s, "<i>あ</i>"}, {u"UTF8_STRING"_s, "あ"}, {u"text/plain"_s, "あ"}},
         false, cb::ClipboardSnapshot::plainText(u"あ"_s), noText},
        {"browser provenance markers", {{u"text/plain"_s, "a"}, {u"chromium/x-source-url"_s, "u"},
                                        {u"org.chromium.source-url"_s, "u"}, {u"com.apple.is-remote-clipboard"_s, ""}},
         false, cb::ClipboardSnapshot::plainText(u"a"_s), noText},
        // Not borrowable
        {"image and text", {{u"image/png"_s, "p"}, {u"text/plain"_s, "a"}}, false, std::nullopt,
         cb::BorrowBlock{cb::BorrowBlock::Kind::Types, {u"image/png"_s}}, true},
        {"files", {{u"text/uri-list"_s, "file:///a"}, {u"x-special/gnome-copied-files"_s, "copy"}}, false, std::nullopt,
         cb::BorrowBlock{cb::BorrowBlock::Kind::Types, {u"text/uri-list"_s, u"x-special/gnome-copied-files"_s}}, true},
        {"types listed sorted", {{u"application/x-b"_s, ""}, {u"application/x-a"_s, ""}}, false, std::nullopt,
         cb::BorrowBlock{cb::BorrowBlock::Kind::Types, {u"application/x-a"_s, u"application/x-b"_s}}},
        {"our own concealed copy", {{u"text/plain"_s, "a"}, {cb::kConcealedType, ""}}, false, std::nullopt,
         cb::BorrowBlock{cb::BorrowBlock::Kind::Types, {cb::kConcealedType}}},
        {"a type name that is no type name", {{u"image/png\n偽の行"_s, ""}}, false, std::nullopt,
         cb::BorrowBlock{cb::BorrowBlock::Kind::Types, {u"(読めない型名)"_s}}, true},
        {"text types without readable text", {{u"text/html"_s, "<b/>"}}, false, std::nullopt,
         cb::BorrowBlock::plainTextUnavailable()},
        {"unreadable", {}, true, std::nullopt, cb::BorrowBlock::unreadable()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakePasteboard pb;
        pb.copyByOtherProgram(row.formats);
        // Unreadable and empty are different states. An empty clipboard gives an empty snapshot
        // and no block, while an unreadable one gives no snapshot and a block of its own.
        pb.setUnreadable(row.unreadable);
        EXPECT_EQ(cb::snapshotClipboard(pb), row.snapshot);
        EXPECT_EQ(cb::borrowBlock(pb.types()), row.block);
        EXPECT_EQ(cb::clipboardHoldsVisibleContent(pb), row.visible);
    }
}

TEST(ClipboardBorrowingTest, BlockLines)
{
    EXPECT_EQ(cb::borrowBlockLine({cb::BorrowBlock::Kind::Types, {u"a/b"_s, u"c/d"_s}}),
              u"クリップボードを借りなかった: 理由=型 a/b,c/d"_s);
    EXPECT_EQ(cb::borrowBlockLine(cb::BorrowBlock::unreadable()), u"クリップボードを借りなかった: 理由=貼り付け板が読めない"_s);
    EXPECT_EQ(cb::borrowBlockLine(cb::BorrowBlock::multipleItems()), u"クリップボードを借りなかった: 理由=複数アイテム"_s);
    EXPECT_EQ(cb::borrowBlockLine(cb::BorrowBlock::plainTextUnavailable()),
              u"クリップボードを借りなかった: 理由=平文が読めない"_s);
    // The same block twice is reported once.
    const auto image = cb::BorrowBlock{cb::BorrowBlock::Kind::Types, {u"image/png"_s}};
    // The first argument is the block just met, the second the one it is compared with. The first
    // comes back only if the two differ.
    EXPECT_EQ(cb::borrowBlockToReport(image, image), std::nullopt);
    EXPECT_EQ(cb::borrowBlockToReport(image, cb::BorrowBlock::unreadable()), image);
}

TEST(ClipboardBorrowingTest, WriteIntentsProtectWhatCannotComeBack)
{
    struct Row {
        const char* name;
        Formats formats;
        bool unreadable = false;
        cb::ClipboardWriteIntent intent;
        cb::ClipboardWriteResult result;
    };
    using I = cb::ClipboardWriteIntent;
    using R = cb::ClipboardWriteResult;
    const Formats image{{u"image/png"_s, "p"}};
    const Formats text{{u"text/plain"_s, "t"}};
    // An explicit request to copy may replace an image, but a fallback may not. An unreadable
    // clipboard is protected from a fallback as well, since nobody can tell what would be lost.
    const Row rows[] = {
        {"asked, over an image", image, false, I::UserAskedToCopy, R::Wrote},
        {"fallback, over an image", image, false, I::FallbackFromAnotherAction, R::RefusedToProtect},
        {"fallback, unreadable", {}, true, I::FallbackFromAnotherAction, R::RefusedToProtect},
        {"fallback, over text", text, false, I::FallbackFromAnotherAction, R::Wrote},
        {"fallback, empty", {}, false, I::FallbackFromAnotherAction, R::Wrote},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakePasteboard pb;
        pb.copyByOtherProgram(row.formats);
        pb.setUnreadable(row.unreadable);
        EXPECT_EQ(cb::writeToClipboard(u"新"_s, row.intent, pb), row.result);
        // Reading is switched back on so that text() shows what the attempt left behind. The
        // comparison below works both ways: the new text is there exactly when the result is
        // Wrote.
        pb.setUnreadable(false);
        EXPECT_EQ(pb.text() == u"新"_s, row.result == R::Wrote);
    }
    // A write that was allowed but did not succeed is Failed, kept apart from a refusal that never
    // attempted it.
    FakePasteboard failing;
    failing.setFailWrites(true);
    EXPECT_EQ(cb::writeToClipboard(u"新"_s, I::UserAskedToCopy, failing), R::Failed);
}

TEST(ClipboardBorrowingTest, GiveBackNeverOverwritesALaterCopy)
{
    FakePasteboard pb;
    ASSERT_TRUE(cb::writeTransport(pb, u"仮"_s));
    // The count is taken right after the temporary write, so it identifies that write. The user's
    // copy moves it on, and restoreClipboard must then drop the snapshot.
    const auto count = pb.changeCount();
    pb.copyTextByOtherProgram(u"ユーザー"_s);
    cb::restoreClipboard(pb, cb::ClipboardSnapshot::plainText(u"元"_s), count);
    EXPECT_EQ(pb.text(), u"ユーザー"_s);

    ASSERT_TRUE(cb::writeTransport(pb, u"仮"_s));
    // Nobody copied in between, so the count still matches. Restoring an empty snapshot has to
    // clear the temporary text, leaving no types at all.
    cb::restoreClipboard(pb, cb::ClipboardSnapshot::empty(), pb.changeCount());
    EXPECT_EQ(pb.types(), QStringList{});
}

TEST(ClipboardBorrowingTest, VerdictsOfTheMarks)
{
    using M = cb::InsertionMark;
    // With no mark from before the paste there is nothing to compare, so the verdict is Unknown
    // even though the later mark is complete.
    EXPECT_EQ(cb::pasteVerdict(std::nullopt, M{1, 1, 0}), cb::PasteVerdict::Unknown);
    EXPECT_EQ(cb::pasteVerdict(M{1, 1, 0}, M{1, 1, 0}), cb::PasteVerdict::Unchanged);
    EXPECT_EQ(cb::pasteVerdict(M{1, 1, 0}, M{1, 2, 0}), cb::PasteVerdict::Changed);
    // A value absent before and present after is a change. A missing part of a mark is thus
    // treated differently from a missing mark.
    EXPECT_EQ(cb::pasteVerdict(M{std::nullopt, 1, 0}, M{1, 1, 0}), cb::PasteVerdict::Changed);
}

} // namespace
} // namespace veskaro
