// SPDX-License-Identifier: MIT
#include "platform/linux/ffmpeg/ffmpeg_module.h"

#include <memory>
#include <mutex>

#include <QCoreApplication>
#include <QLibrary>

#include "core/shell/diagnostic_log.h"

namespace veskaro {

namespace {

struct Module {
    std::unique_ptr<QLibrary> library;
    std::unique_ptr<AudioFileDecoder> decoder;
    std::unique_ptr<AudioConverterFactory> converters;
};

std::once_flag g_once;
Module* g_module = nullptr;

// Loaded once, by whichever thread asks first; never unloaded.
Module* module()
{
    std::call_once(g_once, [] {
        const QString dir = QCoreApplication::applicationDirPath();
        const QStringList candidates{dir + QStringLiteral("/veskaro-ffmpeg"),
                                     dir + QStringLiteral("/../lib/veskaro/veskaro-ffmpeg")};
        for (const QString& candidate : candidates) {
            auto library = std::make_unique<QLibrary>(candidate);
            if (!library->load())
                continue;
            using MakeDecoder = AudioFileDecoder* (*)();
            using MakeConverters = AudioConverterFactory* (*)();
            auto makeDecoder = reinterpret_cast<MakeDecoder>(library->resolve("veskaroMakeAudioFileDecoder"));
            auto makeConverters = reinterpret_cast<MakeConverters>(library->resolve("veskaroMakeAudioConverterFactory"));
            if (!makeDecoder || !makeConverters)
                continue;
            auto* m = new Module;
            m->decoder.reset(makeDecoder());
            m->converters.reset(makeConverters());
            m->library = std::move(library);
            g_module = m;
            return;
        }
        DiagnosticLog::write(QStringLiteral("音声の変換モジュール（FFmpeg）を読み込めませんでした"));
    });
    return g_module;
}

} // namespace

Expected<std::unique_ptr<AudioFileReader>, QString> LazyFfmpegAudioFileDecoder::open(const QString& path)
{
    if (Module* m = module())
        return m->decoder->open(path);
    return unexpected(QStringLiteral("音声の変換モジュール（FFmpeg）を読み込めませんでした"));
}

std::unique_ptr<AudioConverter> LazySwrAudioConverterFactory::make(const AudioFormat& from, const AudioFormat& to)
{
    if (Module* m = module())
        return m->converters->make(from, to);
    return nullptr;
}

void loadFfmpegModule()
{
    [[maybe_unused]] Module* m = module();
}

bool isFfmpegModuleLoaded()
{
    return g_module != nullptr;
}

} // namespace veskaro
