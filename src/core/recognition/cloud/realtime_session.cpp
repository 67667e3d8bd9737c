// SPDX-License-Identifier: MIT
#include "core/recognition/cloud/realtime_session.h"

#include <QJsonObject>
#include <QNetworkRequest>
#include <QThread>
#include <QWebSocket>

#include "core/kit/json.h"
#include "core/kit/network_policy.h"
#include "core/kit/text.h"
#include "core/recognition/cloud/scribe_upload_race.h"
#include "core/recognition/cloud/stream_downsampler.h"
#include "core/shell/key_ring.h"

namespace veskaro {

namespace {

// Runs one live dictation over a WebSocket. Microphone buffers are converted to 16 kHz PCM and
// queued under m_lock; a coroutine on the session's thread sends the queue once the server has
// announced the session. Finishing lets the queue run empty, sends a manual commit with the
// converter's last samples and waits for the committed text. Waits park a one-shot in a waiter
// list, which either a socket event or a clock timer sets. Failures are recorded first and the
// socket is closed separately, so the reason outlives the connection.
constexpr double kStartWaitSeconds = 10.0;
// Floor for the waits in finish(), so that a step reached after the deadline still gets a tenth of
// a second.
constexpr double kShortestWait = 0.1;
constexpr double kSettleStep = 0.5;
constexpr qsizetype kSilentCommitBytes = 640; // 20 ms of silence at 16 kHz

const QString kNotStarted = QStringLiteral("接続を開始していない");
const QString kInterrupted = QStringLiteral("中断");

template <class T>
void notifyAll(std::vector<OneShot<T>>& waiters, const T& value)
{
    // Swapped out first: a resumed waiter may add new waiters or end the session.
    auto pending = std::exchange(waiters, {});
    for (auto& w : pending)
        w.set(value);
}

} // namespace

// A message type missing from this list is parsed as Ignorable, so it does not end the session; a
// finish() that waits for an answer then runs into its time limit instead.
const QStringList& ScribeRealtimeSession::terminalErrorTypes()
{
    static const QStringList types{
        QStringLiteral("error"),           QStringLiteral("auth_error"),
        QStringLiteral("quota_exceeded"),  QStringLiteral("unaccepted_terms"),
        QStringLiteral("rate_limited"),    QStringLiteral("queue_overflow"),
        QStringLiteral("resource_exhausted"), QStringLiteral("session_time_limit_exceeded"),
        QStringLiteral("input_error"),     QStringLiteral("invalid_request"),
        QStringLiteral("chunk_size_exceeded"), QStringLiteral("insufficient_audio_activity"),
        QStringLiteral("transcriber_error"), QStringLiteral("commit_throttled"),
    };
    return types;
}

// --- Creation ---

std::shared_ptr<ScribeRealtimeSession> ScribeRealtimeSession::begin(const QString& languageCode, Services services)
{
    return begin(languageCode, ScribeKeyterms::empty(), std::move(services));
}

// Returns nullptr for each unmet precondition, before a session object or a socket exists. The
// assertion vanishes in release builds, so the same pointers are tested again below.
std::shared_ptr<ScribeRealtimeSession> ScribeRealtimeSession::begin(const QString& languageCode,
                                                                    const ScribeKeyterms& measuringKeyterms,
                                                                    Services services)
{
    Q_ASSERT(services.converters && services.clock);
    const auto key = services.keyRing ? services.keyRing->read(KeyRing::kElevenLabsService, KeyRing::kAccount)
                                      : std::nullopt;
    if (!key || key->isEmpty() || !network_policy::isSafeHeaderValue(*key) || !services.converters ||
        !services.clock)
        return nullptr;
    const QUrl url = connectionURL(services.baseAddress, languageCode, realtimeKeyterms(measuringKeyterms));
    // The handshake carries the key: the same rule as every keyed request.
    if (!network_policy::mayCarryCredentials(url))
        return nullptr;
    return std::make_shared<ScribeRealtimeSession>(*key, url, *services.clock, *services.converters);
}

// Builds the handshake address from the batch address: http and ws become ws, and any other
// scheme, https included, becomes wss. The format named here must match what the downsampler
// delivers and what chunkMessage() declares.
QUrl ScribeRealtimeSession::connectionURL(const QUrl& baseAddress, const QString& languageCode,
                                          const QStringList& keyterms)
{
    QUrl url = baseAddress;
    const QString scheme = baseAddress.scheme().toLower();
    url.setScheme(scheme == QLatin1String("http") ? QStringLiteral("ws")
                  : scheme == QLatin1String("ws")  ? QStringLiteral("ws")
                                                    : QStringLiteral("wss"));
    QString path = url.path();
    // A base path of "/api/" gives "/api/v1/speech-to-text/realtime" instead of one with a double
    // slash.
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QStringLiteral("/v1/speech-to-text/realtime"));

    QList<std::pair<QString, QString>> items{
        {QStringLiteral("model_id"), QStringLiteral("scribe_v2_realtime")},
        {QStringLiteral("audio_format"), QStringLiteral("pcm_16000")},
        {QStringLiteral("commit_strategy"), QStringLiteral("manual")},
        {QStringLiteral("language_code"), languageCode},
    };
    for (const QString& term : keyterms)
        items.append({QStringLiteral("keyterms"), term});
    // The query is encoded by hand so that a term cannot break it up: "C++ & Qt" becomes
    // "C%2B%2B%20%26%20Qt" and stays one value. Each term is its own keyterms item.
    QByteArray query;
    for (const auto& [name, value] : items) {
        if (!query.isEmpty())
            query += '&';
        query += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

QStringList ScribeRealtimeSession::realtimeKeyterms(const ScribeKeyterms& keyterms)
{
    QStringList result;
    qsizetype total = 0;
    for (const QString& term : keyterms.sanitizedDistinct(maxKeyterms)) {
        // Charged as if every byte were percent-encoded.
        const qsizetype cost = 10 + 3 * term.toUtf8().size();
        if (total + cost > keytermQueryBudget)
            break;
        result << term;
        total += cost;
    }
    return result;
}

// --- The wire ---

QByteArray ScribeRealtimeSession::chunkMessage(const QByteArray& pcm, bool commit)
{
    QJsonObject object;
    object.insert(QStringLiteral("message_type"), QStringLiteral("input_audio_chunk"));
    object.insert(QStringLiteral("audio_base_64"), QString::fromLatin1(pcm.toBase64()));
    object.insert(QStringLiteral("commit"), commit);
    object.insert(QStringLiteral("sample_rate"), sampleRate);
    return json::writeCanonical(json::Value::fromQt(object));
}

// Text that is not a JSON object, or that has no string message_type, gives the default Ignorable
// message, so an unreadable frame does not end the session.
ScribeRealtimeSession::ServerMessage ScribeRealtimeSession::parseMessage(const QString& message)
{
    const auto parsed = json::parse(message.toUtf8());
    if (!parsed || !parsed->isObject())
        return {};
    const QJsonObject object = parsed->toObject();
    const auto type = json::ObjectReader(object).optString(QStringLiteral("message_type"));
    if (!type)
        return {};
    const QString& t = *type;
    if (t == QLatin1String("session_started"))
        return {ServerMessage::Kind::SessionStarted, {}};
    if (t == QLatin1String("committed_transcript") || t == QLatin1String("committed_transcript_with_timestamps")) {
        // A text of another type counts as an empty one.
        return {ServerMessage::Kind::Committed,
                json::ObjectReader(object).optString(QStringLiteral("text")).value_or(QString())};
    }
    if (terminalErrorTypes().contains(t))
        return {ServerMessage::Kind::TerminalError, t};
    return {};
}

// Turns the answer to the commit into a result. An empty committed text is a success with an empty
// transcript. No message stands for both an expired timer and a connection that ended, so both
// give the same reason.
Expected<QString, ScribeRealtimeSession::Failure>
ScribeRealtimeSession::finishOutcome(const std::optional<ServerMessage>& message)
{
    if (message && message->kind == ServerMessage::Kind::TerminalError)
        return unexpected(Failure{QStringLiteral("サーバーがエラーを返した（") + message->text + QStringLiteral("）")});
    if (message && message->kind == ServerMessage::Kind::Committed)
        return message->text;
    return unexpected(Failure{QStringLiteral("確定が時間内に届かなかった")});
}

// --- The session ---

ScribeRealtimeSession::ScribeRealtimeSession(QString apiKey, QUrl url, Clock& clock, AudioConverterFactory& converters)
    : m_apiKey(std::move(apiKey)), m_url(std::move(url)), m_clock(clock), m_converters(converters)
{
}

ScribeRealtimeSession::~ScribeRealtimeSession()
{
    // Closing disconnects the socket's signals before the members are destroyed. The socket is a
    // child object, which QObject's destructor deletes afterwards.
    close();
}

bool ScribeRealtimeSession::didSendAudio() const
{
    std::lock_guard lock(m_lock);
    return m_didSendAudio;
}

qsizetype ScribeRealtimeSession::committedSegmentCount() const
{
    std::lock_guard lock(m_lock);
    return m_segments.size();
}

std::optional<QString> ScribeRealtimeSession::failureReason() const
{
    std::lock_guard lock(m_lock);
    return m_failureReason;
}

// Only records the failure; callers close the session themselves. Code that already holds m_lock
// sets the two fields directly, because std::mutex cannot be locked twice by one thread.
void ScribeRealtimeSession::fail(const QString& reason)
{
    std::lock_guard lock(m_lock);
    m_alive = false;
    if (!m_failureReason)
        m_failureReason = reason;
}

void ScribeRealtimeSession::connect()
{
    {
        // A second call, or a call after cancel(), does nothing.
        std::lock_guard lock(m_lock);
        if (!m_alive || m_connectStarted)
            return;
        m_connectStarted = true;
    }
    m_socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    QObject::connect(m_socket, &QWebSocket::textMessageReceived, this, &ScribeRealtimeSession::onText);
    // A data frame, a closed connection or a failed handshake (a refused
    // redirect among them) ends the receiving.
    QObject::connect(m_socket, &QWebSocket::binaryMessageReceived, this, [this] { stopReceiving(); });
    QObject::connect(m_socket, &QWebSocket::disconnected, this, [this] { stopReceiving(); });
    // Qt 6.5 renamed the error signal; Qt 6.8 deprecates the old name.
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    QObject::connect(m_socket, &QWebSocket::errorOccurred, this, [this] { stopReceiving(); });
#else
    QObject::connect(m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                     [this] { stopReceiving(); });
#endif

    QNetworkRequest request(m_url);
    request.setRawHeader("xi-api-key", m_apiKey.toUtf8());
    network_policy::prepareCredentialedRequest(request);
    m_socket->open(request);
    // QCoro starts a task at once and lets it run on when the returned object is dropped. The loop
    // therefore counts as running before connect() returns, which finish() relies on when it waits
    // for the loop's end.
    sendLoop();
}

void ScribeRealtimeSession::feed(const PcmBuffer& buffer)
{
    std::optional<QByteArray> data;
    bool overflow = false;
    {
        // The lock also covers the conversion, since finish() drains the same downsampler from the
        // session's thread. The first buffer's format decides how that downsampler is built.
        std::lock_guard lock(m_lock);
        if (!m_alive)
            return;
        if (!m_downsampler) {
            m_downsampler = StreamDownsampler::make(buffer.format(), m_converters);
            if (!m_downsampler) {
                // Recorded without closing: the server may still end the session.
                m_alive = false;
                if (!m_failureReason)
                    m_failureReason = QStringLiteral("音声フォーマットを変換できない");
                return;
            }
        }
        data = m_downsampler->convert(buffer);
        if (!data || data->isEmpty() || m_audioEnded)
            return;
        // A full queue ends the session rather than dropping a chunk, which would leave a hole in
        // the dictation. The queue also fills while the handshake is under way: at 100 ms a
        // buffer, 256 chunks hold 25.6 seconds.
        if (qsizetype(m_audio.size()) >= maxPendingChunks) {
            overflow = true;
            m_alive = false;
            if (!m_failureReason)
                m_failureReason = QStringLiteral("送信が追いつかなかった");
        } else {
            m_audio.push_back(std::move(*data));
        }
    }
    auto onOwnThread = [this, overflow] {
        if (overflow)
            close();
        else
            wakeSendLoop();
    };
    // The socket and m_wake belong to the session's thread, so a call from the audio thread is
    // posted there. Qt discards the posted call if the session has been destroyed by then.
    if (QThread::currentThread() == thread())
        onOwnThread();
    else
        QMetaObject::invokeMethod(this, onOwnThread, Qt::QueuedConnection);
}

void ScribeRealtimeSession::cancel()
{
    // The reason must be recorded before closing: close() ends the wait for the session start, and
    // the send loop would then record a failed connection as the first reason.
    fail(QStringLiteral("取り消した"));
    close();
}

void ScribeRealtimeSession::close()
{
    {
        std::lock_guard lock(m_lock);
        m_audioEnded = true;
    }
    // This stops the loop even with chunks still queued, whereas m_audioEnded alone lets it send
    // the rest first.
    m_sendLoopCancelled = true;
    wakeSendLoop();
    if (m_closed)
        return;
    // Set before the teardown below, because waiters resumed by stopReceiving() may call close()
    // again; the send loop does so when the start failed.
    m_closed = true;
    if (m_socket) {
        // Disconnected first, so that closing the socket does not call back into this session.
        m_socket->disconnect(this);
        // A normal closure when there is a connection to close; a handshake
        // still under way is simply dropped.
        if (m_socket->state() == QAbstractSocket::ConnectedState)
            m_socket->close(QWebSocketProtocol::CloseCodeNormal);
        else
            m_socket->abort();
    }
    stopReceiving();
}

// Releases whoever still waits for the start or for an outcome; repeated calls do nothing. The
// flags are set before the waiters are notified, so a wait begun from a resumed waiter returns at
// once. An outcome already stored in m_outcome stays readable.
void ScribeRealtimeSession::stopReceiving()
{
    if (!m_receiving)
        return;
    m_receiving = false;
    if (m_startState == StartState::Pending) {
        m_startState = StartState::Ended;
        notifyAll(m_startWaiters, StartState::Ended);
    }
    m_outcomesEnded = true;
    notifyAll(m_outcomeWaiters, std::optional<ServerMessage>());
}

void ScribeRealtimeSession::onText(const QString& message)
{
    if (!m_receiving)
        return;
    const ServerMessage parsed = parseMessage(message);
    switch (parsed.kind) {
    case ServerMessage::Kind::SessionStarted:
        if (m_startState == StartState::Pending) {
            m_startState = StartState::Started;
            notifyAll(m_startWaiters, StartState::Started);
        }
        return;
    case ServerMessage::Kind::Ignorable:
        return;
    case ServerMessage::Kind::Committed: {
        std::optional<QString> joined;
        {
            std::lock_guard lock(m_lock);
            m_segments << parsed.text;
            // Before the commit, texts are only collected. After it, a committed text delivers
            // everything joined so far, earlier segments included. The delivery happens outside
            // this block because deliverOutcome() takes the same lock.
            if (m_commitSent)
                joined = m_segments.join(QString());
        }
        if (joined)
            deliverOutcome({ServerMessage::Kind::Committed, *joined});
        return;
    }
    case ServerMessage::Kind::TerminalError:
        // Delivered before the receiving ends; the other way round, a waiter would get "no
        // message" instead of the error type.
        deliverOutcome(parsed);
        stopReceiving();
        return;
    }
}

void ScribeRealtimeSession::deliverOutcome(const ServerMessage& message)
{
    {
        std::lock_guard lock(m_lock);
        if (m_yieldedFirstOutcome)
            return;
        m_yieldedFirstOutcome = true;
    }
    // Stored as well as passed on, so that an error which arrived before finish() began to wait is
    // still found by waitOutcome(). Later outcomes are dropped, though their segments remain in
    // m_segments.
    m_outcome = message;
    notifyAll(m_outcomeWaiters, std::optional<ServerMessage>(message));
}

void ScribeRealtimeSession::wakeSendLoop()
{
    // Taken out of m_wake before it is set, so that the resumed loop can store a new one.
    if (auto wake = std::exchange(m_wake, std::nullopt))
        wake->set(true);
}

bool ScribeRealtimeSession::sendText(const QByteArray& message)
{
    if (!m_socket || m_closed || m_socket->state() != QAbstractSocket::ConnectedState)
        return false;
    return m_socket->sendTextMessage(QString::fromUtf8(message)) > 0;
}

// Sends queued chunks in order, and none before the server has announced the session. It ends when
// the queue is empty after the end of the audio, when it is cancelled, or when a send fails. The
// lock is held only while a chunk is taken, not across a send or a wait.
QCoro::Task<> ScribeRealtimeSession::sendLoop()
{
    m_sendLoopRunning = true;
    const StartState started = co_await waitStarted(kStartWaitSeconds);
    if (started != StartState::Started) {
        fail(QStringLiteral("接続を確立できなかった"));
        close();
    } else {
        for (;;) {
            if (m_sendLoopCancelled)
                break;
            std::optional<QByteArray> chunk;
            bool ended = false;
            {
                std::lock_guard lock(m_lock);
                if (!m_audio.empty()) {
                    chunk = std::move(m_audio.front());
                    m_audio.pop_front();
                    // Set before the attempt, so a chunk whose sending fails counts as sent too.
                    m_didSendAudio = true;
                }
                ended = m_audioEnded;
            }
            if (!chunk) {
                if (ended)
                    break;
                // No wake-up is lost between the check of the queue and this line: wakeSendLoop()
                // runs on this same thread, so a chunk queued meanwhile wakes the loop only once
                // it is suspended.
                m_wake = OneShot<bool>();
                co_await *m_wake;
                continue;
            }
            if (!sendText(chunkMessage(*chunk, false))) {
                fail(QStringLiteral("送信に失敗した"));
                close();
                break;
            }
        }
    }
    m_sendLoopRunning = false;
    notifyAll(m_sendLoopWaiters, true);
}

QCoro::Task<ScribeRealtimeSession::StartState> ScribeRealtimeSession::waitStarted(double seconds)
{
    // The state is looked at first, because an event that has already happened will not notify a
    // new waiter. The other two waits follow the same pattern.
    if (m_startState != StartState::Pending)
        co_return m_startState;
    OneShot<StartState> waiter;
    m_startWaiters.push_back(waiter);
    // Pending as the answer means the time ran out.
    auto timer = m_clock.schedule(clockDelay(seconds), [waiter] { waiter.set(StartState::Pending); });
    co_return co_await waiter;
}

QCoro::Task<bool> ScribeRealtimeSession::waitSendLoopEnded(double seconds)
{
    if (!m_sendLoopRunning)
        co_return true;
    OneShot<bool> waiter;
    m_sendLoopWaiters.push_back(waiter);
    auto timer = m_clock.schedule(clockDelay(seconds), [waiter] { waiter.set(false); });
    co_return co_await waiter;
}

QCoro::Task<std::optional<ScribeRealtimeSession::ServerMessage>> ScribeRealtimeSession::waitOutcome(double seconds)
{
    if (m_outcome || m_outcomesEnded)
        co_return m_outcome;
    OneShot<std::optional<ServerMessage>> waiter;
    m_outcomeWaiters.push_back(waiter);
    auto timer = m_clock.schedule(clockDelay(seconds), [waiter] { waiter.set(std::nullopt); });
    co_return co_await waiter;
}

// Stops the audio, lets the send loop empty the queue, commits, then waits for the transcript.
// After each suspension the session may have been cancelled or have failed, so its state is
// checked again before the commit is sent.
QCoro::Task<Expected<QString, ScribeRealtimeSession::Failure>> ScribeRealtimeSession::finish(double timeoutSeconds)
{
    // One deadline covers all the steps. With a timeout of 5 seconds and a send loop that took
    // 4.98, the wait for the outcome gets 0.1 seconds rather than 0.02.
    const double deadline = m_clock.monotonicSeconds() + timeoutSeconds;
    auto timeLeft = [&] { return deadline - m_clock.monotonicSeconds(); };
    auto boundedWait = [&] { return std::max(timeLeft(), kShortestWait); };
    auto notAlive = [&]() -> std::optional<Failure> {
        std::lock_guard lock(m_lock);
        if (m_alive)
            return std::nullopt;
        return Failure{m_failureReason.value_or(kInterrupted)};
    };

    bool connectStarted = false;
    {
        std::lock_guard lock(m_lock);
        connectStarted = m_connectStarted;
    }
    if (!connectStarted) {
        fail(kNotStarted);
        close();
        co_return unexpected(Failure{kNotStarted});
    }

    std::optional<QByteArray> tail;
    {
        std::lock_guard lock(m_lock);
        // The converter's remaining samples are not queued; they are kept aside to travel in the
        // commit message, behind all queued chunks.
        if (m_alive && m_downsampler)
            tail = m_downsampler->drain();
    }
    if (auto failure = notAlive())
        co_return unexpected(*failure);

    {
        std::lock_guard lock(m_lock);
        m_audioEnded = true;
    }
    wakeSendLoop();
    if (!co_await waitSendLoopEnded(boundedWait())) {
        m_sendLoopCancelled = true;
        wakeSendLoop();
        fail(QStringLiteral("送信が時間内に終わらなかった"));
        close();
    }
    if (auto failure = notAlive())
        co_return unexpected(*failure);

    // When nothing was left in the converter, the commit carries silence, so its audio field is
    // not empty.
    const QByteArray commitAudio = tail && !tail->isEmpty() ? *tail : QByteArray(kSilentCommitBytes, '\0');
    {
        std::lock_guard lock(m_lock);
        m_didSendAudio = true;
        // Marked before the message goes out, so that a committed text handled from here on counts
        // as the answer.
        m_commitSent = true;
        m_segmentsAtCommit = m_segments.size();
    }
    if (!sendText(chunkMessage(commitAudio, true))) {
        const QString reason = QStringLiteral("commit を送れなかった");
        fail(reason);
        close();
        co_return unexpected(Failure{reason});
    }

    const auto outcome = co_await waitOutcome(boundedWait());
    auto mapped = finishOutcome(outcome);
    if (!mapped) {
        close();
        fail(mapped.error().reason);
        co_return mapped;
    }
    qsizetype atCommit = 0;
    {
        std::lock_guard lock(m_lock);
        atCommit = m_segmentsAtCommit;
    }
    // With no segment before the commit, the first answer is taken as the whole transcript and
    // returned without the settling wait.
    if (atCommit < 1) {
        close();
        co_return mapped;
    }

    // Segments committed just after the first post-commit one belong to the
    // dictation too: wait while they keep coming, within the deadline.
    auto segmentCount = [&] {
        std::lock_guard lock(m_lock);
        return m_segments.size();
    };
    // If the count goes from 2 to 3 during one half-second pause, another pause follows; a pause
    // with no new segment ends the loop. The last pause is shortened to the time left.
    while (timeLeft() > 0) {
        const qsizetype last = segmentCount();
        co_await m_clock.sleep(clockDelay(std::min(timeLeft(), kSettleStep)));
        if (segmentCount() == last || timeLeft() <= 0)
            break;
    }
    // Joined afresh, because the text in mapped was put together when the first answer came and
    // lacks the segments that followed.
    QString joined;
    {
        std::lock_guard lock(m_lock);
        joined = m_segments.join(QString());
    }
    close();
    co_return joined;
}

} // namespace veskaro
