// SPDX-License-Identifier: MIT
#include "core/recognition/cloud/scribe_upload_race.h"

#include <cmath>
#include <deque>
#include <variant>

namespace veskaro {

namespace ScribeResendPolicy {

// Sends a request, sends it again if no answer comes in time, and returns the first answer that
// parses. The policy functions turn the recording's length into the two delays, and clockDelay
// makes them fit for the clock. Answers, both timers and the caller's cancellation all become
// events in one queue, and only the loop in run takes them out, so the race's state changes in one
// place and in arrival order.
double resendAfter(double audioSeconds)
{
    // NaN has to go first: std::max would hand it back, because its comparison with NaN is false.
    const double s = std::isnan(audioSeconds) ? 0.0 : audioSeconds;
    return 3.0 + 0.05 * std::max(s - 15.0, 0.0);
}

double giveUpAfter(double audioSeconds)
{
    // A 60 second recording resends after 3 + 0.05 × 45 = 5.25 seconds and gives up after 10.25;
    // up to 15 seconds of audio it is 3 and 8.
    return std::max(resendAfter(audioSeconds) + 5.0, 8.0);
}

} // namespace ScribeResendPolicy

QString ScribeUploadNote::logFragment() const
{
    // 1535 bytes give 1 and 1536 give 2; below 512 the division would give 0, so 1 is used
    // instead.
    const qint64 kilobytes = bytes + 512 > 1023 ? (bytes + 512) / 1024 : 1;
    return QStringLiteral("送信 ") + (isFLAC ? QStringLiteral("flac") : QStringLiteral("wav")) + QLatin1Char(' ')
        + QString::number(kilobytes) + QStringLiteral("KB");
}

Clock::Duration clockDelay(double seconds)
{
    // Written as a negation so that NaN, which fails every comparison, lands here too.
    if (!(seconds > 0))
        return Clock::Duration(0);
    // The cap keeps the milliseconds within 64 bits, even for an infinite delay; 5.25 seconds
    // become 5250.
    constexpr double kMaxSeconds = 1e9;
    return Clock::Duration(qint64(std::llround(std::min(seconds, kMaxSeconds) * 1000.0)));
}

namespace {

struct Answer {
    bool fromResend = false;
    CloudTransfer::Result result;
};
struct ResendTime {};
struct GiveUpTime {};
struct CallerCancelled {};
using Event = std::variant<Answer, ResendTime, GiveUpTime, CallerCancelled>;

// The race's events in arrival order; the race loop is the only consumer.
class EventQueue {
public:
    // The event is stored before the resume, because the waiting race takes it from the queue at
    // once, inside this call. With nobody waiting it simply stays queued.
    void push(Event e)
    {
        m_events.push_back(std::move(e));
        // Nothing of this object is touched after the resume: the race may end
        // and destroy the queue before it returns.
        if (auto waiter = std::exchange(m_waiter, {}))
            waiter.resume();
    }
    struct Awaiter {
        EventQueue* queue;
        // Events that came while the loop was busy are taken without suspending; otherwise they
        // would lie there until another push.
        bool await_ready() const noexcept { return !queue->m_events.empty(); }
        void await_suspend(std::coroutine_handle<> h) noexcept { queue->m_waiter = h; }
        Event await_resume()
        {
            Event e = std::move(queue->m_events.front());
            queue->m_events.pop_front();
            return e;
        }
    };
    Awaiter next() { return Awaiter{this}; }

private:
    std::deque<Event> m_events;
    // Room for one waiter only: a second await would overwrite the first handle, which would then
    // never be resumed.
    std::coroutine_handle<> m_waiter;
};

// Forwards one send's result into the queue as an answer.
QCoro::Task<> forwardAnswer(OneShot<CloudTransfer::Result> slot, std::shared_ptr<EventQueue> queue, bool fromResend)
{
    // Slot and queue are by-value parameters and live in the coroutine's frame, so an answer that
    // comes after the race has ended still finds a queue.
    CloudTransfer::Result result = co_await slot;
    queue->push(Answer{fromResend, std::move(result)});
}

} // namespace

QCoro::Task<ScribeUploadRace::Outcome> ScribeUploadRace::run(StartSend first, StartSend resend, ParseReply parse,
                                                             Clock& clock, double resendAfterSeconds,
                                                             double giveUpAfterSeconds, CancellationToken cancel)
{
    auto queue = std::make_shared<EventQueue>();
    QList<QPointer<CloudTransfer>> inFlightTransfers;
    auto cancelAll = [&] {
        for (auto& t : inFlightTransfers)
            if (t)
                t->cancel(); // delivers synchronously; its answer is dropped below
        inFlightTransfers.clear();
    };

    OneShot<CloudTransfer::Result> firstSlot;
    forwardAnswer(firstSlot, queue, false);
    inFlightTransfers << first(firstSlot);

    auto resendTimer = clock.schedule(clockDelay(resendAfterSeconds), [queue] { queue->push(ResendTime{}); });
    auto giveUpTimer = clock.schedule(clockDelay(giveUpAfterSeconds), [queue] { queue->push(GiveUpTime{}); });
    auto cancelRegistration = cancel.onCancel([queue] { queue->push(CallerCancelled{}); });

    bool resent = false;
    int sendsInFlight = 1;
    std::optional<CloudRecognitionFailure> firstError;
    // The resend may have sent what the first send never could (or the
    // reverse): the race's failure says the audio left if either did.
    bool anySent = false;

    for (;;) {
        Event event = co_await queue->next();
        if (auto* answer = std::get_if<Answer>(&event)) {
            Expected<QString, CloudRecognitionFailure> text =
                answer->result ? parse(answer->result.value())
                               : Expected<QString, CloudRecognitionFailure>(unexpected(
                                     CloudRecognitionFailure(answer->result.error())));
            if (text) {
                const bool fromResend = answer->fromResend;
                cancelAll();
                co_return Win{text.value(), resent, fromResend};
            }
            --sendsInFlight;
            const TransportError* transport = text.error().transportError();
            // A failure that is not a transport error comes from a reply, so the audio counts as
            // sent.
            anySent = anySent || !transport || transport->bodySent;
            if (!firstError)
                firstError = text.error();
            // After a resend the first failure lowers the count from 2 to 1 and the loop waits on;
            // the second reaches 0 and ends the race.
            if (!resent || sendsInFlight == 0) {
                cancelAll();
                // If the first send failed before its audio left but the resend's audio did leave,
                // the first failure's kind and code are returned with bodySent set to true.
                if (const TransportError* first = firstError->transportError(); first && anySent && !first->bodySent)
                    co_return unexpected(CloudRecognitionFailure(TransportError{first->kind, first->networkCode, true}));
                co_return unexpected(*firstError);
            }
        } else if (std::holds_alternative<ResendTime>(event)) {
            if (!resent) {
                resent = true;
                ++sendsInFlight;
                OneShot<CloudTransfer::Result> resendSlot;
                forwardAnswer(resendSlot, queue, true);
                inFlightTransfers << resend(resendSlot);
            }
        } else if (std::holds_alternative<GiveUpTime>(event)) {
            // This also ends a race in which one send has failed and the other still hangs.
            cancelAll();
            co_return unexpected(CloudRecognitionFailure(TransportError{TransportError::Kind::TimedOut, 0}));
        } else {
            cancelAll();
            co_return unexpected(CloudRecognitionFailure(TransportError{TransportError::Kind::Cancelled, 0}));
        }
    }
}

} // namespace veskaro
