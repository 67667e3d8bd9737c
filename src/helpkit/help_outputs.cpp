// SPDX-License-Identifier: MIT
#include "helpkit/help_outputs.h"

#include <QDir>
#include <QFileInfo>

#include "core/kit/files.h"
#include "helpkit/help_library.h"
#include "helpkit/help_source_renderer.h"

namespace veskaro::HelpOutputs {

// Turns the desktop sections into two texts, a C++ table and a Japanese web page, and brings the
// files on disk in line with them. artifacts() renders both from the same section list, and the
// contact details reach only the web page, through guidePage(). sync() then joins each relative
// path to the root and compares contents.
HelpHTMLRenderer::Page guidePage(const Contact& contact)
{
    return HelpHTMLRenderer::Page{
        .language = QStringLiteral("ja"),
        .title = QStringLiteral("Veskaro（Linux版）の使い方"),
        .lead = QStringLiteral("話した言葉を、いま入力したい場所へそのまま文字にする Linux 用のアプリです。困ったときは、この中から探してください。"),
        .description = QStringLiteral("Veskaro（Linux版）の使い方。話した言葉をカーソルのある場所へそのまま入力する Linux 用の音声入力アプリの手引きです。")
            + QStringLiteral("最初の設定、ショートカット、音声コマンド、辞書と定型文、整形モード、文字起こしと議事録、プライバシー、")
            + QStringLiteral("困ったときの対処までをまとめています。"),
        .links = {HelpHTMLRenderer::PageLink(QStringLiteral("Veskaro（Linux版）について"), contact.productPageUrl)},
        .footer = QStringLiteral("この内容は、アプリの「使い方」と同じものです。") + QStringLiteral("解決しないときは ")
            + contact.supportEmail + QStringLiteral(" までお知らせください。"),
    };
}

QList<Artifact> artifacts(const QList<HelpSection>& desktopSections, const Contact& contact)
{
    // The function name must match what the included header declares, or the generated file will
    // not fit its callers.
    const HelpSourceRenderer::Target table{
        .includePath = QStringLiteral("app/help/help_content.h"),
        .functionName = QStringLiteral("desktopSections"),
        .sourceDirectory = HelpLibrary::sourceDirectory(HelpPlatform::Desktop),
    };
    return {
        Artifact{QString::fromUtf16(kGeneratedSourcePath), HelpSourceRenderer::render(desktopSections, table)},
        Artifact{QString::fromUtf16(kWebGuidePath), HelpHTMLRenderer::render(desktopSections, guidePage(contact))},
    };
}

// Stops at the first failure: files replaced before it stay replaced, and a second run skips them
// because they now match.
Expected<QStringList, QString> sync(const QString& root, const QList<Artifact>& artifacts, SyncMode mode)
{
    QStringList differing;
    for (const Artifact& artifact : artifacts) {
        const QString path = QDir(root).filePath(artifact.path);
        const QByteArray wanted = artifact.contents.toUtf8();
        // A file that cannot be read counts as differing, so a missing one is reported by Check
        // and created by Write.
        const auto current = files::readAll(path);
        if (current && current.value() == wanted)
            continue;
        // Recorded before the mode is looked at, so both modes give the same list.
        differing.append(artifact.path);
        if (mode == SyncMode::Check)
            continue;
        // mkpath also succeeds when the folder already exists.
        if (!QDir().mkpath(QFileInfo(path).path()))
            return unexpected(artifact.path + QStringLiteral(": the folder cannot be created"));
        if (auto written = files::writeAtomically(path, wanted, 0644); !written)
            return unexpected(artifact.path + QStringLiteral(": ") + written.error().detail);
    }
    return differing;
}

} // namespace veskaro::HelpOutputs
