// SPDX-License-Identifier: MIT
#include "core/recognition/models/speech_model_catalogue.h"

#ifndef VESKARO_SPEECH_MODEL_HOST
#define VESKARO_SPEECH_MODEL_HOST "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/"
#endif

namespace veskaro::SpeechModelCatalogue {

const QList<SpeechModelEntry>& entries()
{
    // Sizes are the host's file sizes; SHA-1 values are those whisper.cpp
    // 1.9.3 publishes in models/README.md. On a CPU the small model answers
    // within about a second; the turbo models are more accurate and take a
    // few seconds.
    static const QList<SpeechModelEntry> list{
        {QStringLiteral("small"), QStringLiteral("ggml-small.bin"), 487'601'967,
         QByteArrayLiteral("55356645c2b361a969dfd0ef2c5a50d530afd8d5"),
         QStringLiteral("ふつうの PC でも速く認識します")},
        {QStringLiteral("large-v3-turbo-q5_0"), QStringLiteral("ggml-large-v3-turbo-q5_0.bin"), 574'041'195,
         QByteArrayLiteral("e050f7970618a659205450ad97eb95a18d69c9ee"),
         QStringLiteral("より正確。認識に数秒かかります")},
        {QStringLiteral("large-v3-turbo"), QStringLiteral("ggml-large-v3-turbo.bin"), 1'624'555'275,
         QByteArrayLiteral("4af2b29d7ec73d781377bfd1758ca957a807e941"),
         QStringLiteral("より正確。大きく、メモリを多く使います")},
        {QStringLiteral("medium"), QStringLiteral("ggml-medium.bin"), 1'533'763'059,
         QByteArrayLiteral("fd9727b6e1217c2f614f9b698455c4ffd82463b4"),
         QStringLiteral("大きく、turbo より遅い従来のモデル")},
    };
    return list;
}

QStringList preference()
{
    QStringList names;
    for (const SpeechModelEntry& entry : entries())
        names.append(entry.fileName);
    return names;
}

std::optional<SpeechModelEntry> find(const QString& fileName)
{
    for (const SpeechModelEntry& entry : entries())
        if (entry.fileName == fileName)
            return entry;
    return std::nullopt;
}

QUrl defaultHost() { return QUrl(QStringLiteral(VESKARO_SPEECH_MODEL_HOST), QUrl::StrictMode); }

QUrl downloadAddress(const QUrl& host, const QString& fileName)
{
    QUrl url = host;
    QString path = url.path();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + fileName);
    return url;
}

} // namespace veskaro::SpeechModelCatalogue
