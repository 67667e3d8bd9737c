// SPDX-License-Identifier: MIT
// Learns the newest released version from one plain-text file at an address
// fixed when the program is built ("1.4.2", nothing else). It only reads that
// text: nothing is downloaded or run. With no address built in there is
// nothing to check and mayCheck() stays false.
//
// The address must be HTTPS (plain HTTP only to a loopback host, for the
// tests' local servers); redirects are not followed, the answer is capped at
// a few kilobytes.
#pragma once

#include <functional>
#include <optional>

#include <QDateTime>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;


namespace veskaro {

class Clock;

class UpdateVersionSource : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaxAnswerBytes = 4096;
    static constexpr int kTimeoutMilliseconds = 15'000;

    // The address given to CMake as VESKARO_UPDATE_VERSION_URL; empty when none was.
    [[nodiscard]] static QUrl buildTimeAddress();

    UpdateVersionSource(QUrl address, QNetworkAccessManager& network, const Clock& clock, QObject* parent = nullptr);
    // The manager is asked for with the first check only.
    UpdateVersionSource(QUrl address, std::function<QNetworkAccessManager&()> network, const Clock& clock,
                        QObject* parent = nullptr);
    ~UpdateVersionSource() override;

    // The first line of the last answer, trimmed; not checked as a version here.
    [[nodiscard]] const std::optional<QString>& newestVersion() const { return m_newestVersion; }
    [[nodiscard]] const std::optional<QDateTime>& newestVersionCheckedAt() const { return m_checkedAt; }
    [[nodiscard]] bool isBusy() const { return m_reply != nullptr; }
    // The server answered the last request with an error status.
    [[nodiscard]] bool requestRejected() const { return m_requestRejected; }
    [[nodiscard]] bool mayCheck() const;
    // An address that may be asked at all (whether or not a request is under way).
    [[nodiscard]] bool hasAddress() const;

    // Starts a request now unless one is under way or there is no usable address.
    void refreshNow();
    // The next time the program becomes active, it asks again: the user went
    // to the update guide, and may come back having updated or found the
    // version the guide names.
    void checkOnNextActivation() { m_checkOnActivation = true; }
    void applicationBecameActive();

Q_SIGNALS:
    // After any of the values above changed.
    void changed();

private:
    void finish();

    QUrl m_address;
    std::function<QNetworkAccessManager&()> m_network;
    const Clock* m_clock;
    QPointer<QNetworkReply> m_reply;
    std::optional<QString> m_newestVersion;
    std::optional<QDateTime> m_checkedAt;
    bool m_requestRejected = false;
    bool m_checkOnActivation = false;
};

} // namespace veskaro
