// SPDX-License-Identifier: MIT
// Qt's own dialogs speak Japanese like the rest of the program (the test
// programs install the catalogues as the program does at its start).
#include <gtest/gtest.h>

#include <algorithm>

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QPushButton>

#include "ui/common/qt_translations.h"

namespace veskaro {
namespace {

TEST(QtTranslationsTest, QtsDialogsAndButtonsAreInJapanese)
{
    // Installing again changes nothing: the catalogue is found on this machine.
    EXPECT_TRUE(installQtJapaneseTranslations(*QCoreApplication::instance()));
    const struct {
        const char* context;
        const char* english;
    } rows[] = {
        {"QFileDialog", "Look in:"},
        {"QFileDialog", "File &name:"},
        {"QFileDialog", "&Open"},
        {"QPlatformTheme", "Cancel"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.english);
        const QString shown = QCoreApplication::translate(row.context, row.english);
        EXPECT_NE(shown, QString::fromLatin1(row.english));
        EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](QChar c) { return c.unicode() > 0x3000; }))
            << shown.toStdString();
    }
    QDialogButtonBox box(QDialogButtonBox::Cancel);
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("キャンセル"));
}

} // namespace
} // namespace veskaro
