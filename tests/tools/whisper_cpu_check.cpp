// SPDX-License-Identifier: MIT
// veskaro-whisper-cpu-check: the recogniser on whatever CPU runs this program
// (under qemu-user, an older one): loads the best CPU backend this CPU has,
// recognises two seconds with a generated model and prints
//   variant=<the CPU backend loaded>
//   text=<the text>
// Exits 0 when the text is the generated model's word, as on every CPU.
#include <cmath>
#include <cstdio>
#include <vector>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "platform/linux/whisper/whisper_backends.h"
#include "platform/linux/whisper/whisper_model.h"
#include "support/whisper_test_model.h"

int main(int argc, char** argv)
{
    using namespace veskaro;
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ggml-tiny.bin"));
    if (const QString failed = testing::writeWhisperTestModel(path, testing::WhisperShape::tiny()); !failed.isEmpty()) {
        std::fprintf(stderr, "no model: %s\n", qPrintable(failed));
        return 1;
    }
    const auto variant = WhisperBackends::loadCpu();
    if (!variant) {
        std::fprintf(stderr, "%s\n", qPrintable(variant.error().logSafeDescription()));
        return 1;
    }
    std::printf("variant=%s\n", qPrintable(*variant));
    const auto model = WhisperModel::load(path);
    if (!model) {
        std::fprintf(stderr, "%s\n", qPrintable(model.error().logSafeDescription()));
        return 1;
    }
    std::vector<float> audio(16000 * 2);
    for (size_t i = 0; i < audio.size(); ++i)
        audio[i] = 0.2f * float(std::sin(0.05 * double(i)));
    constexpr int kTokens = 3;
    const auto text = (*model)->decode(audio, {.language = QStringLiteral("ja"), .prompt = {}, .threads = 2, .maxTokens = kTokens},
                                       [] { return false; });
    if (!text) {
        std::fprintf(stderr, "%s\n", qPrintable(text.error().logSafeDescription()));
        return 1;
    }
    std::printf("text=%s\n", text->toUtf8().constData());
    std::fflush(stdout);
    return *text == testing::whisperTestWord().repeated(kTokens + 1) ? 0 : 1;
}
