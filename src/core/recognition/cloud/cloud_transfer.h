// SPDX-License-Identifier: MIT
// One HTTP request to a cloud service, with its time limits on the injected
// clock: an idle limit (the longest the transfer may wait for more data) and
// a whole-transfer limit. Redirects are never followed (network_policy): a
// 3xx reply is handed back as the reply. A reply that is cut short, a refused
// connection or a limit that runs out is a TransportError, never a reply.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>

#include "core/kit/clock.h"
#include "core/kit/expected.h"
#include "core/kit/one_shot.h"
#include "core/recognition/cloud/spent_transfers.h"

class QIODevice;
class QNetworkAccessManager;

namespace veskaro {

struct HttpReply {
    std::optional<int> status; // absent when the reply was not HTTP
    QByteArray body;
};

struct TransportError {
    enum class Kind { TimedOut, Cancelled, ConnectionFailed };
    Kind kind = Kind::ConnectionFailed;
    int networkCode = 0; // QNetworkReply::NetworkError, for the log
    // Whether any of the request's body left the machine before it failed:
    // not when the host could not even be resolved or reached. Assumed
    // where nobody watched the transfer (a race given up as a whole).
    bool bodySent = true;

    [[nodiscard]] QString description() const;
    [[nodiscard]] QString logSafeDescription() const;
    friend bool operator==(const TransportError&, const TransportError&) = default;
};

struct TransferLimits {
    Clock::Duration idle;
    Clock::Duration whole;
};

// A network manager without a cookie jar that keeps anything, no cache and
// no stored credentials: nothing of one request reaches the next.
[[nodiscard]] QNetworkAccessManager* makeEphemeralNetworkManager(QObject* parent = nullptr);

class CloudTransfer final : public QObject {
    Q_OBJECT
public:
    using Result = Expected<HttpReply, TransportError>;

    // Starts the request. `body` variants: none (GET), bytes, or a device
    // (owned by the transfer from here on). The result is delivered into `done` exactly once;
    // the transfer deletes itself afterwards.
    static QPointer<CloudTransfer> get(QNetworkAccessManager& manager, QNetworkRequest request, Clock& clock,
                                       TransferLimits limits, OneShot<Result> done);
    static QPointer<CloudTransfer> post(QNetworkAccessManager& manager, QNetworkRequest request,
                                        const QByteArray& body, Clock& clock, TransferLimits limits,
                                        OneShot<Result> done);
    static QPointer<CloudTransfer> post(QNetworkAccessManager& manager, QNetworkRequest request, QIODevice* body,
                                        Clock& clock, TransferLimits limits, OneShot<Result> done);

    // Aborts the request; the result becomes Cancelled unless one was delivered.
    void cancel();
    // A manager made for this one request ends with it.
    void ownManager(QNetworkAccessManager* manager);
    // What this transfer leaves behind when it ends goes to `keeper` instead
    // of being deleted at once.
    void keepSpentIn(SpentTransfers* keeper);

private:
    CloudTransfer(QNetworkReply* reply, Clock& clock, TransferLimits limits, OneShot<Result> done);
    void armIdleTimer();
    void endWith(TransportError::Kind kind);
    void onFinished();
    void finish(Result result);
    void dispose(QObject* object);

    QPointer<QNetworkReply> m_reply;
    Clock& m_clock;
    TransferLimits m_limits;
    OneShot<Result> m_done;
    std::unique_ptr<ScheduledCall> m_idleTimer;
    std::unique_ptr<ScheduledCall> m_wholeTimer;
    std::optional<TransportError::Kind> m_abortReason;
    bool m_bodySent = false; // Qt reported bytes of the body written to the connection
    QNetworkAccessManager* m_ownedManager = nullptr;
    QPointer<SpentTransfers> m_keeper;
};

} // namespace veskaro
