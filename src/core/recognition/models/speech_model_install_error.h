// SPDX-License-Identifier: MIT
// Why a speech model could not be downloaded or added, with the Japanese
// text the settings and the first-run checklist show. Whatever the cause,
// nothing half-installed is left behind for the recogniser to load: only a
// hidden partial download, which the next try resumes.
#pragma once

#include <QString>

namespace veskaro {

struct SpeechModelInstallError {
    enum class Cause {
        Cancelled,        // the user stopped it: not shown as an error
        NoNetwork,        // the host could not be reached at all
        ConnectionLost,   // the transfer broke off; the next try resumes
        TimedOut,         // no data for too long; the next try resumes
        Http,             // the host answered with an error status
        NotSecure,        // the address, or a redirect, is not HTTPS
        ChecksumMismatch, // the bytes are not the published file; removed
        DiskFull,         // not enough free space, before or while writing
        WriteFailed,      // the models folder cannot be written
        DoesNotLoad,      // the recogniser cannot load the file; removed
        NotEnoughMemory,  // this machine cannot hold the model in memory
        NotFound,         // a chosen file that cannot be read
        AlreadyInstalled, // a chosen file whose bytes are in the folder already (detail: that file)
    };
    Cause cause = Cause::WriteFailed;
    QString fileName{};     // the model's file name
    int httpStatus = 0;   // Http
    qint64 bytes = 0;     // DiskFull: still needed; NotEnoughMemory: needed
    qint64 available = 0; // NotEnoughMemory: the machine's memory
    QString detail{};       // the load test's or the system's reason; log-safe

    [[nodiscard]] QString description() const;
    [[nodiscard]] QString logSafeDescription() const;
    // The partial download is kept and the next try continues from it.
    [[nodiscard]] bool resumable() const;
    friend bool operator==(const SpeechModelInstallError&, const SpeechModelInstallError&) = default;
};

// "466 MB", "1.5 GB": sizes as the user reads them (binary units, as the
// model host lists them).
[[nodiscard]] QString formatModelBytes(qint64 bytes);

} // namespace veskaro
