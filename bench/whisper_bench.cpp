// SPDX-License-Identifier: MIT
// The on-device recogniser's figures with models of the published shapes
// (small, medium, large-v3-turbo) and random weights: decoding speed does not
// depend on the weights' values, and the token count is capped so that every
// run decodes the same amount. Measured: loading a model (the launch warm-up
// pays it, not a dictation), the final pass from the stop of a 10 s dictation
// to its text, and one live look at the last seconds of a recording.
//
//   whisper_bench --benchmark_filter=Small   (the others take minutes)
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "platform/linux/whisper_model.h"
#include "support/whisper_test_model.h"

namespace {

using veskaro::WhisperModel;
using veskaro::testing::WhisperShape;

// Tokens the decoder writes for 10 s of Japanese speech, about.
constexpr int kTokens = 32;

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

QString modelFile(const char* name, const WhisperShape& shape)
{
    static std::map<QString, QString> written;
    const QString key = QString::fromLatin1(name);
    if (auto it = written.find(key); it != written.end())
        return it->second;
    const QString path = folder().filePath(key + QStringLiteral(".bin"));
    const QString error = veskaro::testing::writeWhisperTestModel(path, shape);
    if (!error.isEmpty())
        return {};
    written[key] = path;
    return path;
}

std::shared_ptr<WhisperModel> loaded(const char* name, const WhisperShape& shape)
{
    static std::map<QString, std::shared_ptr<WhisperModel>> models;
    const QString key = QString::fromLatin1(name);
    if (auto it = models.find(key); it != models.end())
        return it->second;
    auto model = WhisperModel::load(modelFile(name, shape));
    if (!model)
        return nullptr;
    (*model)->prepareState();
    // One model in memory at a time: the larger shapes need gigabytes.
    models.clear();
    models[key] = *model;
    return *model;
}

std::vector<float> speechLike(double seconds)
{
    std::vector<float> out(size_t(seconds * 16000));
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / 16000;
        out[i] = float((0.5 + 0.5 * std::sin(2 * M_PI * 3 * t)) * 0.3 * std::sin(2 * M_PI * 180 * t));
    }
    return out;
}

WhisperShape shapeOf(int index, const char** name)
{
    switch (index) {
    case 1:
        *name = "medium";
        return WhisperShape::medium();
    case 2:
        *name = "turbo";
        return WhisperShape::largeV3Turbo();
    default:
        *name = "small";
        return WhisperShape::small();
    }
}

void decodeBench(benchmark::State& state, double seconds)
{
    const char* name = nullptr;
    const WhisperShape shape = shapeOf(int(state.range(0)), &name);
    auto model = loaded(name, shape);
    if (!model) {
        state.SkipWithError("the model did not load");
        return;
    }
    const std::vector<float> audio = speechLike(seconds);
    const WhisperModel::Decoding decoding{.language = QStringLiteral("ja"), .prompt = {},
                                          .threads = int(state.range(1)), .maxTokens = kTokens};
    for (auto _ : state) {
        auto text = model->decode(audio, decoding, {});
        benchmark::DoNotOptimize(text);
    }
    state.SetLabel(name);
}

// From the stop of a 10 s dictation to its final text.
void BM_StopToFinalText10s(benchmark::State& state)
{
    decodeBench(state, 10.0);
}

// The longest live look: 29 s of audio (the window's limit plus a second).
void BM_LiveLookAt29s(benchmark::State& state)
{
    decodeBench(state, 29.0);
}

void BM_ModelLoad(benchmark::State& state)
{
    const char* name = nullptr;
    const WhisperShape shape = shapeOf(int(state.range(0)), &name);
    const QString path = modelFile(name, shape);
    for (auto _ : state) {
        auto model = WhisperModel::load(path);
        if (model)
            (*model)->prepareState();
        benchmark::DoNotOptimize(model);
    }
    state.SetLabel(name);
}

void shapesAndThreads(benchmark::internal::Benchmark* b)
{
    for (int shape : {0, 1, 2})
        for (int threads : {8, 2})
            b->Args({shape, threads});
}

BENCHMARK(BM_StopToFinalText10s)->Apply(shapesAndThreads)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LiveLookAt29s)->Apply(shapesAndThreads)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ModelLoad)->Args({0})->Args({1})->Args({2})->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
