// SPDX-License-Identifier: MIT
// Streams one dictation's microphone audio to the service's realtime
// WebSocket while the user speaks, sends a manual commit at the stop and
// returns the committed transcript. The application never starts one (the
// batch upload is used; ScribeRecognitionPolicy), but the session is whole.
//
// Order of calls: begin(), connect(), any number of feed() (also before the
// server has answered), then finish() or cancel(); cancel() may follow
// finish(). Only the first failure reason is kept.
//
// feed() may be called from the audio thread; everything else runs on the
// thread that made the session. Every wait is bounded on the injected clock.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include "core/kit/clock.h"
#include "core/kit/expected.h"
#include "core/kit/one_shot.h"
#include "core/kit/pcm_buffer.h"
#include "core/recognition/cloud/key_terms.h"

class QWebSocket;

namespace veskaro {

class AudioConverterFactory;
class KeyRing;
class StreamDownsampler;

class ScribeRealtimeSession final : public QObject {
    Q_OBJECT
public:
    static constexpr int sampleRate = 16000;
    static constexpr int maxKeyterms = 50;
    static constexpr int maxPendingChunks = 256;
    static constexpr int keytermQueryBudget = 6144;

    struct ServerMessage {
        enum class Kind { Committed, TerminalError, SessionStarted, Ignorable };
        Kind kind = Kind::Ignorable;
        QString text; // Committed: the transcript; TerminalError: the message type
        friend bool operator==(const ServerMessage&, const ServerMessage&) = default;
    };

    struct Failure {
        QString reason;
        [[nodiscard]] QString description() const
        {
            return QStringLiteral("リアルタイム認識を使えませんでした（") + reason + QStringLiteral("）");
        }
        [[nodiscard]] QString logSafeDescription() const { return description(); }
        friend bool operator==(const Failure&, const Failure&) = default;
    };

    struct Services {
        QUrl baseAddress;                            // the batch client's base address
        Clock* clock = nullptr;                      // required
        AudioConverterFactory* converters = nullptr; // required
        const KeyRing* keyRing = nullptr;            // the API key's store; none: no session
    };

    static const QStringList& terminalErrorTypes();

    // A new, unconnected session; nothing when the key ring holds no usable
    // key or the address would expose it (only wss, or ws to this machine).
    [[nodiscard]] static std::shared_ptr<ScribeRealtimeSession> begin(const QString& languageCode, Services services);
    [[nodiscard]] static std::shared_ptr<ScribeRealtimeSession> begin(const QString& languageCode,
                                                                       const ScribeKeyterms& measuringKeyterms,
                                                                       Services services);

    [[nodiscard]] static QUrl connectionURL(const QUrl& baseAddress, const QString& languageCode,
                                            const QStringList& keyterms);
    // Cleaned, distinct terms in order: at most 50, and only while the query
    // stays within its budget (the first term that does not fit ends the list).
    [[nodiscard]] static QStringList realtimeKeyterms(const ScribeKeyterms& keyterms);
    [[nodiscard]] static QByteArray chunkMessage(const QByteArray& pcm, bool commit);
    [[nodiscard]] static ServerMessage parseMessage(const QString& text);
    [[nodiscard]] static Expected<QString, Failure> finishOutcome(const std::optional<ServerMessage>& message);

    ScribeRealtimeSession(QString apiKey, QUrl url, Clock& clock, AudioConverterFactory& converters);
    ~ScribeRealtimeSession() override;

    void connect();
    // One microphone buffer (32-bit float, deinterleaved); never waits on the network.
    void feed(const PcmBuffer& buffer);
    QCoro::Task<Expected<QString, Failure>> finish(double timeoutSeconds);
    void cancel();

    [[nodiscard]] bool didSendAudio() const;
    [[nodiscard]] std::optional<QString> failureReason() const;
    // Committed transcripts received so far, before and after the commit.
    [[nodiscard]] qsizetype committedSegmentCount() const;

private:
    enum class StartState { Pending, Started, Ended };

    void fail(const QString& reason); // alive = false, first reason kept
    void close();
    void onText(const QString& text);
    void stopReceiving();
    void deliverOutcome(const ServerMessage& message);
    void wakeSendLoop();
    QCoro::Task<> sendLoop();
    bool sendText(const QByteArray& message);

    // Bounded waits on the clock; nothing when the time ran out.
    QCoro::Task<StartState> waitStarted(double seconds);
    QCoro::Task<bool> waitSendLoopEnded(double seconds);
    QCoro::Task<std::optional<ServerMessage>> waitOutcome(double seconds);

    // Guarded by m_lock (feed() comes from the audio thread).
    mutable std::mutex m_lock;
    bool m_alive = true;
    bool m_connectStarted = false;
    bool m_didSendAudio = false;
    QStringList m_segments;
    bool m_commitSent = false;
    qsizetype m_segmentsAtCommit = 0;
    bool m_yieldedFirstOutcome = false;
    std::unique_ptr<StreamDownsampler> m_downsampler;
    std::optional<QString> m_failureReason;
    std::deque<QByteArray> m_audio;
    bool m_audioEnded = false;

    // The session's own thread only.
    QString m_apiKey;
    QUrl m_url;
    Clock& m_clock;
    AudioConverterFactory& m_converters;
    QWebSocket* m_socket = nullptr;
    bool m_receiving = true;
    bool m_closed = false;
    StartState m_startState = StartState::Pending;
    std::vector<OneShot<StartState>> m_startWaiters;
    std::optional<ServerMessage> m_outcome;
    bool m_outcomesEnded = false;
    std::vector<OneShot<std::optional<ServerMessage>>> m_outcomeWaiters;
    bool m_sendLoopRunning = false;
    bool m_sendLoopCancelled = false;
    std::vector<OneShot<bool>> m_sendLoopWaiters;
    std::optional<OneShot<bool>> m_wake;
};

} // namespace veskaro
