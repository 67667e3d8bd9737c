// SPDX-License-Identifier: MIT
// A small real history for the window tests: Japanese dictations that stayed
// on the device, went to the cloud whole or as text only, one without a
// sidecar (unknown privacy, no text), and one long text; each with a short
// real PCM recording and its own modification time.
#pragma once

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>

#include <QDateTime>
#include <QFile>
#include <QString>
#include <QtEndian>

#include "support/wav_bytes.h"

namespace veskaro::testing {

inline void writeAt(const QString& path, const QByteArray& bytes, const QDateTime& when)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return;
    f.write(bytes);
    f.close();
    const qint64 ms = when.toMSecsSinceEpoch();
    const timespec times[2] = {{ms / 1000, (ms % 1000) * 1'000'000}, {ms / 1000, (ms % 1000) * 1'000'000}};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
}

inline const QString kLongText = QStringLiteral(
    "今日の打ち合わせでは、来月のリリースに向けた作業の分担と、テストの進め方、それから文書の書き直しについて話し合いました。"
    "まず、音声入力の精度を上げるために辞書の見直しを行い、よく使う社内用語を登録することにしました。次に、"
    "画面の表示が崩れる不具合について、再現手順をまとめてから担当者に渡すことになりました。最後に、次回の会議は金曜日の午後です。");

// Writes the fixture into `folder`, newest first as listed here, ending at `newest`.
inline void writeHistoryFixture(const QString& folder, const QDateTime& newest)
{
    struct Item {
        const char* base;
        const char* sidecar; // nullptr: no sidecar
        QString text;
    } items[] = {
        {"20250618-115900", "raw: あしたのかいぎはじゅうじからです\nengine: apple\nmode: mail\nfinal: ", QStringLiteral("明日の会議は十時からです。")},
        {"20250618-115800", "raw: みつもりをおくります\nengine: elevenlabs\ncloudsent: scribe,claude\nfinal: ", QStringLiteral("見積もりを送ります。ご確認ください。")},
        {"20250618-115700", "raw: りょうかいです\nengine: apple\ncloudsent: claude\nfinal: ", QStringLiteral("了解です、よろしくお願いします。")},
        {"20250618-115600", nullptr, QString()},
        {"20250618-115500", "raw: きょうのうちあわせ\nengine: apple\nfinal: ", kLongText},
    };
    int i = 0;
    for (const Item& item : items) {
        const QDateTime when = newest.addSecs(-60 * i++);
        const QString base = folder + QLatin1Char('/') + QString::fromUtf8(item.base);
        // About as long as speaking the text takes (six characters a second).
        writeAt(base + QStringLiteral(".wav"), toneWav(std::max(0.5, double(item.text.size()) / 6.0)), when);
        if (item.sidecar)
            writeAt(base + QStringLiteral(".txt"), QByteArray(item.sidecar) + item.text.toUtf8() + "\n", when);
    }
}

} // namespace veskaro::testing
