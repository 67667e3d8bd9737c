// SPDX-License-Identifier: MIT
// What the file-transcriber window shows: one of six states, each with its own
// values. Only the fields of the current kind are meaningful.
#pragma once

#include <optional>

#include <QDateTime>
#include <QString>

namespace veskaro {

struct FileTranscriptionState {
    enum class Kind {
        Running,     // fileName, startedAt, notice (the rescue line while the on-device rescue runs)
        Done,        // fileName, text, notice (only when the on-device rescue produced the text)
        Summarizing, // fileName, transcript, startedAt, notice
        Summarized,  // fileName, transcript, summary, notice
        Failed,      // message
        Idle,        // nothing chosen yet, or cancelled
    };

    Kind kind = Kind::Idle;
    QString fileName;
    QDateTime startedAt;
    std::optional<QString> notice;
    QString text;       // Done
    QString transcript; // Summarizing, Summarized
    QString summary;    // Summarized
    QString message;    // Failed

    static FileTranscriptionState idle() { return {}; }
    static FileTranscriptionState running(QString fileName, QDateTime startedAt, std::optional<QString> notice = {})
    {
        FileTranscriptionState s;
        s.kind = Kind::Running;
        s.fileName = std::move(fileName);
        s.startedAt = std::move(startedAt);
        s.notice = std::move(notice);
        return s;
    }
    static FileTranscriptionState done(QString fileName, QString text, std::optional<QString> notice)
    {
        FileTranscriptionState s;
        s.kind = Kind::Done;
        s.fileName = std::move(fileName);
        s.text = std::move(text);
        s.notice = std::move(notice);
        return s;
    }
    static FileTranscriptionState summarizing(QString fileName, QString transcript, QDateTime startedAt,
                                              std::optional<QString> notice)
    {
        FileTranscriptionState s;
        s.kind = Kind::Summarizing;
        s.fileName = std::move(fileName);
        s.transcript = std::move(transcript);
        s.startedAt = std::move(startedAt);
        s.notice = std::move(notice);
        return s;
    }
    static FileTranscriptionState summarized(QString fileName, QString transcript, QString summary,
                                             std::optional<QString> notice)
    {
        FileTranscriptionState s;
        s.kind = Kind::Summarized;
        s.fileName = std::move(fileName);
        s.transcript = std::move(transcript);
        s.summary = std::move(summary);
        s.notice = std::move(notice);
        return s;
    }
    static FileTranscriptionState failed(QString message)
    {
        FileTranscriptionState s;
        s.kind = Kind::Failed;
        s.message = std::move(message);
        return s;
    }

    // The notice of running, done, summarizing and summarized; none otherwise.
    [[nodiscard]] std::optional<QString> currentNotice() const
    {
        return kind == Kind::Failed || kind == Kind::Idle ? std::nullopt : notice;
    }

    friend bool operator==(const FileTranscriptionState&, const FileTranscriptionState&) = default;
};

} // namespace veskaro
