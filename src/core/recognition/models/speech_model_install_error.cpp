// SPDX-License-Identifier: MIT
#include "core/recognition/models/speech_model_install_error.h"

namespace veskaro {

// Turns model sizes and install failures into the text the user reads, and decides which failures
// can be resumed. description() picks a sentence by cause and fills it from the other fields, so
// whoever builds the error must set the fields its cause uses. formatModelBytes supplies the sizes
// in those sentences.
QString formatModelBytes(qint64 bytes)
{
    constexpr double kMiB = 1024.0 * 1024.0;
    constexpr double kGiB = kMiB * 1024.0;
    // 1610612736 bytes are 1.5 times 1024³ and give "1.5 GB".
    if (bytes >= qint64(kGiB))
        return QString::number(bytes / kGiB, 'f', 1) + QStringLiteral(" GB");
    // Adding 0.5 before the cut to an integer rounds to the nearest unit. One byte below the GB
    // limit therefore reads "1024 MB".
    if (bytes >= qint64(kMiB))
        return QString::number(qint64(bytes / kMiB + 0.5)) + QStringLiteral(" MB");
    // Rounds up, so 1 byte shows as "1 KB" and 1025 bytes as "2 KB"; only 0 gives "0 KB".
    return QString::number((bytes + 1023) / 1024) + QStringLiteral(" KB");
}

QString SpeechModelInstallError::description() const
{
    switch (cause) {
    case Cause::Cancelled:
        return QStringLiteral("ダウンロードを中止しました");
    case Cause::NoNetwork:
        return QStringLiteral("モデルの配布元につながりません。ネットワークの接続を確かめてください");
    case Cause::ConnectionLost:
        return QStringLiteral("ダウンロードが途中で切れました。もう一度押すと、続きから再開します");
    case Cause::TimedOut:
        return QStringLiteral("ダウンロードが止まったままになりました。もう一度押すと、続きから再開します");
    case Cause::Http:
        if (httpStatus == 404)
            return QStringLiteral("モデルのファイルが配布元に見つかりません（HTTP 404）");
        return QStringLiteral("モデルの配布元がエラーを返しました（HTTP %1）。しばらくしてからお試しください").arg(httpStatus);
    case Cause::NotSecure:
        return QStringLiteral("安全な接続（HTTPS）でない配布元からは、ダウンロードしません");
    case Cause::ChecksumMismatch:
        return QStringLiteral("ダウンロードした「%1」が壊れていたので、削除しました（チェックサムが一致しません）。"
                              "もう一度ダウンロードしてください")
            .arg(fileName);
    case Cause::DiskFull:
        // A free-space check made beforehand knows the shortfall and sets bytes. A write that
        // fails midway leaves it 0 and gets the sentence without a figure.
        if (bytes > 0)
            return QStringLiteral("ディスクの空きが足りません。あと %1 の空きが必要です").arg(formatModelBytes(bytes));
        return QStringLiteral("ディスクがいっぱいになったので、ダウンロードを止めて途中のファイルを削除しました。"
                              "空きを作ってから、もう一度お試しください");
    case Cause::WriteFailed:
        return QStringLiteral("モデルのフォルダーに書き込めません（%1）").arg(detail);
    case Cause::DoesNotLoad:
        if (detail.isEmpty())
            return QStringLiteral("「%1」は音声モデルとして読み込めませんでした").arg(fileName);
        return QStringLiteral("「%1」は音声モデルとして読み込めませんでした: %2").arg(fileName, detail);
    case Cause::NotEnoughMemory:
        return QStringLiteral("メモリが足りません。「%1」には %2 のメモリが要りますが、この PC は %3 です。"
                              "小さいモデルを選んでください")
            .arg(fileName, formatModelBytes(bytes), formatModelBytes(available));
    case Cause::NotFound:
        return QStringLiteral("「%1」を読めません（%2）").arg(fileName, detail);
    case Cause::AlreadyInstalled:
        return QStringLiteral("「%1」と同じモデルは、もう「%2」として入っています").arg(fileName, detail);
    }
    // Reached only if cause holds a value outside the enumeration, since each listed cause returns
    // above.
    return {};
}

QString SpeechModelInstallError::logSafeDescription() const
{
    // The texts name model files and system reasons only: nothing the user dictated.
    return description();
}

bool SpeechModelInstallError::resumable() const
{
    // A server error such as 503 may pass, so the partial file is still of use; a 404 gives false.
    return cause == Cause::ConnectionLost || cause == Cause::TimedOut || cause == Cause::NoNetwork
        || (cause == Cause::Http && httpStatus >= 500);
}

} // namespace veskaro
