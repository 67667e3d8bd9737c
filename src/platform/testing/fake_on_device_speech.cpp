// SPDX-License-Identifier: MIT
#include "platform/testing/fake_on_device_speech.h"

#include <QCoroFuture>

#include "core/recognition/on_device/analyzer_input_stream.h"

namespace veskaro {

namespace {

// Runs scripted speech recognition without any real model. The recogniser logs each call, then
// answers from its control fields; startLive hands the request, audio input, receiver and a copy
// of the script to a live recognition and keeps a shared pointer for the test. That recognition
// sends results to the receiver until they are ended once, by finish() or cancel(), and later
// deliveries are dropped. The loaded flag is shared: warm-up, live starts and file recognition set
// it, release() clears it.
QString downloadingText()
{
    return QStringLiteral("音声モデルをダウンロード中…");
}

SpeechError cancelledError()
{
    return SpeechError{QStringLiteral("取り消されました"), QStringLiteral("cancelled")};
}

} // namespace

// --- FakeLiveRecognition ---

FakeLiveRecognition::FakeLiveRecognition(LiveSpeechRequest request, std::shared_ptr<AnalyzerInputStream> input,
                                         std::shared_ptr<SpeechResultReceiver> receiver, Script script)
    : request(std::move(request)), script(std::move(script)), m_input(std::move(input)),
      m_receiver(std::move(receiver))
{
    // The promise is started here so that its future is unfinished until cancel(), which gives
    // finish() something to wait on.
    m_cancelPromise.start();
    m_cancelled = m_cancelPromise.future();
}

QCoro::Task<Expected<void, SpeechError>> FakeLiveRecognition::finish()
{
    // Held in the coroutine frame so the object survives the suspension below even if the caller
    // drops its last pointer.
    auto self = shared_from_this();
    (void)takenInputs();
    // If cancel() came first there is nothing to wait for: the code goes on to the scripted
    // outcome, and its results are dropped because they have already ended.
    if (script.hangUntilCancelled && !cancelled) {
        co_await m_cancelled;
        co_return unexpected(cancelledError());
    }
    finished = true;
    if (script.finishError)
        co_return unexpected(*script.finishError);
    for (const auto& [text, isFinal] : script.resultsAtFinish)
        deliver(text, isFinal);
    // Must follow the deliveries, since deliver() ignores everything once the results have ended.
    endResults(script.resultsError);
    co_return {};
}

void FakeLiveRecognition::cancel()
{
    if (cancelled)
        return;
    // Set before the calls below, so a nested or repeated cancel() returns at once.
    cancelled = true;
    m_input->finish();
    endResults(std::nullopt);
    // Comes last, so a waiting finish() resumes only after the input is finished and the receiver
    // has been told of the end.
    m_cancelPromise.finish();
}

void FakeLiveRecognition::deliver(const QString& text, bool isFinal)
{
    if (!m_ended)
        m_receiver->result(text, isFinal);
}

void FakeLiveRecognition::endResults(std::optional<SpeechError> error)
{
    if (m_ended)
        return;
    // Set before the receiver is called, so a callback that leads back here cannot end the results
    // twice.
    m_ended = true;
    m_receiver->end(std::move(error));
}

std::vector<PcmBuffer> FakeLiveRecognition::takenInputs()
{
    // Moves whatever is queued into m_taken, which keeps growing: after two buffers and later one
    // more, the second call returns all three.
    while (auto b = m_input->next())
        m_taken.push_back(std::move(*b));
    return m_taken;
}

// --- FakeOnDeviceSpeech ---

QCoro::Task<std::optional<QString>> FakeOnDeviceSpeech::supportedLanguage(QString locale)
{
    calls << QStringLiteral("supportedLanguage ") + locale;
    if (const auto it = languages.find(locale); it != languages.end())
        co_return std::optional<QString>(it->second); // a copy: QCoro moves from lvalues
    co_return std::nullopt;
}

QCoro::Task<Expected<void, SpeechError>> FakeOnDeviceSpeech::prepare(QString language, ProgressHandler onProgress)
{
    calls << QStringLiteral("prepare ") + language;
    // An installed language gets no progress text and no "install" entry in the calls.
    if (installed.count(language))
        co_return {};
    if (onProgress)
        onProgress(downloadingText());
    calls << QStringLiteral("install ") + language;
    if (installError)
        co_return unexpected(*installError);
    installed.insert(language);
    co_return {};
}

QCoro::Task<Expected<void, SpeechError>> FakeOnDeviceSpeech::warmUp(QString language)
{
    calls << QStringLiteral("warmUp ") + language;
    if (warmUpError)
        co_return unexpected(*warmUpError);
    loaded = true;
    co_return {};
}

QCoro::Task<bool> FakeOnDeviceSpeech::hasVolatileResults(QString language)
{
    calls << QStringLiteral("hasVolatileResults ") + language;
    co_return volatileResults;
}

QCoro::Task<std::optional<AudioFormat>> FakeOnDeviceSpeech::audioFormat(QString language)
{
    calls << QStringLiteral("audioFormat ") + language;
    co_return std::optional<AudioFormat>(format);
}

QCoro::Task<Expected<std::shared_ptr<LiveSpeechRecognition>, SpeechError>> FakeOnDeviceSpeech::startLive(
    LiveSpeechRequest request, std::shared_ptr<AnalyzerInputStream> input,
    std::shared_ptr<SpeechResultReceiver> receiver)
{
    calls << QStringLiteral("startLive ") + request.language;
    if (startError) {
        // A failed start never unloads: with loaded already true it stays true, and from false it
        // becomes true only if startErrorAfterLoad is set.
        loaded = loaded || startErrorAfterLoad;
        co_return unexpected(*startError);
    }
    loaded = true;
    auto recognition =
        std::make_shared<FakeLiveRecognition>(std::move(request), std::move(input), std::move(receiver), liveScript);
    recognitions.push_back(recognition);
    co_return std::shared_ptr<LiveSpeechRecognition>(recognition);
}

QCoro::Task<Expected<QString, SpeechError>> FakeOnDeviceSpeech::recognizeFile(QString language, QString path,
                                                                             CancellationToken cancel)
{
    calls << QStringLiteral("recognizeFile ") + language;
    // Set before the outcome is known, so a failing file also leaves the model loaded.
    loaded = true;
    if (fileHangsUntilCancelled) {
        QPromise<void> stopped;
        stopped.start();
        QFuture<void> future = stopped.future();
        // The callback refers to the local promise, which stays alive in the coroutine frame
        // during the wait.
        auto registration = cancel.onCancel([&stopped] { stopped.finish(); });
        co_await future;
        co_return unexpected(cancelledError());
    }
    const auto it = files.find(path);
    if (it == files.end())
        co_return unexpected(SpeechError{QStringLiteral("ファイルを開けませんでした"), QStringLiteral("not audio")});
    // A scripted error wins over any text set beside it.
    if (it->second.error)
        co_return unexpected(*it->second.error);
    co_return QString(it->second.text);
}

void FakeOnDeviceSpeech::release()
{
    calls << QStringLiteral("release");
    ++releases;
    loaded = false;
}

} // namespace veskaro
