// SPDX-License-Identifier: MIT
// One download of a catalogued speech model into the models folder, started
// by the user: the memory and free-space checks first, then the transfer
// into a hidden partial file, resumed with an HTTP Range request from
// whatever an earlier try left; then, off the main thread, the size and
// SHA-1 check, the recogniser's load test and the atomic move into place.
//
// The address must be HTTPS (plain HTTP only to a loopback host, for the
// tests' local servers), as for every other request the program makes. The
// model host answers with a redirect to its file servers: a redirect is
// followed only to another HTTPS address (at most five), carries no cookie
// or credential, and cannot change what is installed, which must match the
// published SHA-1.
#pragma once

#include <memory>
#include <optional>

#include <QObject>
#include <QPointer>
#include <QUrl>

#include "core/recognition/models/speech_model_catalogue.h"
#include "core/recognition/models/speech_model_install_error.h"
#include "core/recognition/models/speech_model_installer.h"
#include "core/recognition/models/transfer_rate.h"

class QNetworkAccessManager;
class QNetworkReply;

namespace veskaro {

class Clock;
class ScheduledCall;

struct SpeechModelDownloadProgress {
    qint64 receivedBytes = 0; // a resumed download counts what it resumed from
    qint64 totalBytes = 0;
    std::optional<double> bytesPerSecond{};
    std::optional<qint64> secondsLeft{};
    bool verifying = false; // the bytes are in; the checks run
    friend bool operator==(const SpeechModelDownloadProgress&, const SpeechModelDownloadProgress&) = default;
};

struct SpeechModelDownloadResult {
    std::optional<QString> installedPath{};
    std::optional<SpeechModelInstallError> error{}; // Cancelled when the user stopped it
};

class SpeechModelDownload final : public QObject {
    Q_OBJECT
public:
    // No data for this long ends the try; the next one resumes.
    static constexpr std::chrono::seconds kIdleLimit{60};
    static constexpr int kMaxRedirects = 5;

    struct Services {
        QNetworkAccessManager* network = nullptr;
        Clock* clock = nullptr;
        SpeechModelInstaller::LoadTest loadTest{};   // none: every file loads
        SpeechModelInstaller::FreeSpace freeSpace{}; // none: the system's
        std::function<qint64()> physicalMemory{};    // none: the system's
    };

    SpeechModelDownload(Services services, QUrl address, QString folder, SpeechModelEntry entry,
                        QObject* parent = nullptr);
    ~SpeechModelDownload() override;

    void start();
    // Stops the transfer and removes the partial file. Ignored once the
    // checks run (they end in moments, and then the model is installed).
    void cancel();

    [[nodiscard]] const SpeechModelEntry& entry() const { return m_entry; }
    [[nodiscard]] const SpeechModelDownloadProgress& progress() const { return m_progress; }
    [[nodiscard]] bool isRunning() const { return m_running; }

Q_SIGNALS:
    void progressed(const veskaro::SpeechModelDownloadProgress& progress);
    // Exactly once per start().
    void finished(const veskaro::SpeechModelDownloadResult& result);

private:
    void request();
    void onMetaData();
    void onReadyRead();
    void onFinished();
    void abortWith(SpeechModelInstallError error, bool removePartial);
    void verify();
    void finish(SpeechModelDownloadResult result);
    void closePartial();
    void report();
    void armIdleTimer();

    Services m_services;
    QUrl m_address;
    QString m_folder;
    SpeechModelEntry m_entry;

    QPointer<QNetworkReply> m_reply;
    int m_fd = -1;
    qint64 m_written = 0; // bytes in the partial file
    bool m_bodyAccepted = false;
    bool m_restartedFromZero = false;
    std::optional<SpeechModelInstallError> m_abortError;
    bool m_removePartialOnAbort = false;
    bool m_running = false;
    bool m_verifying = false;
    TransferRate m_rate;
    SpeechModelDownloadProgress m_progress;
    std::unique_ptr<ScheduledCall> m_idleTimer;
};

} // namespace veskaro
