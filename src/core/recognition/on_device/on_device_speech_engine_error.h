// SPDX-License-Identifier: MIT
// The failures of the on-device engine: its own three causes, the
// recogniser's errors passed on unchanged, and a stop by the caller.
#pragma once

#include <QString>

#include "core/platform/on_device_speech.h"
#include "core/recognition/common/recognition_error.h"

namespace veskaro {

// An error value made through named factories, as the constructor is private, so the locale and
// the platform error are filled only for the kinds that carry them. The kind then selects a text
// for the user, a text for the log and, in recognitionError(), a coarser cause that travels
// together with both texts.
class OnDeviceSpeechEngineError {
public:
    // A new kind needs a case in each of the three switches below. Without one, both texts come
    // out empty and recognitionError() reports plain Recognition.
    enum class Kind { LocaleNotSupported, NoAudioFormat, NotPrepared, Platform, Cancelled };

    static OnDeviceSpeechEngineError localeNotSupported(QString identifier)
    {
        OnDeviceSpeechEngineError e(Kind::LocaleNotSupported);
        e.m_locale = std::move(identifier);
        return e;
    }
    static OnDeviceSpeechEngineError noAudioFormat() { return OnDeviceSpeechEngineError(Kind::NoAudioFormat); }
    static OnDeviceSpeechEngineError notPrepared() { return OnDeviceSpeechEngineError(Kind::NotPrepared); }
    static OnDeviceSpeechEngineError cancelled() { return OnDeviceSpeechEngineError(Kind::Cancelled); }
    static OnDeviceSpeechEngineError platform(SpeechError error)
    {
        OnDeviceSpeechEngineError e(Kind::Platform);
        e.m_platform = std::move(error);
        return e;
    }

    [[nodiscard]] Kind kind() const { return m_kind; }
    // Empty unless the kind is LocaleNotSupported.
    [[nodiscard]] QString localeIdentifier() const { return m_locale; }
    // Meaningful only when kind() is Platform; for the others it is a default-constructed
    // SpeechError.
    [[nodiscard]] const SpeechError& platformError() const { return m_platform; }
    // No model is installed yet: a step for the user, not a fault.
    [[nodiscard]] bool isModelMissing() const
    {
        // The kind is tested first because the other kinds hold a default SpeechError, whose cause
        // says nothing about them.
        return m_kind == Kind::Platform && m_platform.cause == SpeechError::Cause::ModelMissing;
    }

    // The text the status line shows.
    [[nodiscard]] QString description() const
    {
        switch (m_kind) {
        case Kind::LocaleNotSupported:
            return QStringLiteral("この言語はサポートされていません: ") + m_locale;
        case Kind::NoAudioFormat:
            return QStringLiteral("音声フォーマットを取得できませんでした");
        case Kind::NotPrepared:
            return QStringLiteral("音声モデルの準備ができていません");
        case Kind::Platform:
            return m_platform.description();
        case Kind::Cancelled:
            return QStringLiteral("音声認識を取り消しました");
        }
        // Reached only if m_kind holds no listed enumerator, since each case returns.
        return {};
    }
    // Each text starts with "on-device: ", the platform's own included, so a log line shows which
    // recogniser failed; description() passes the platform's text on without a prefix.
    [[nodiscard]] QString logSafeDescription() const
    {
        switch (m_kind) {
        case Kind::LocaleNotSupported:
            return QStringLiteral("on-device: locale not supported: ") + m_locale;
        case Kind::NoAudioFormat:
            return QStringLiteral("on-device: no audio format");
        case Kind::NotPrepared:
            return QStringLiteral("on-device: not prepared");
        case Kind::Platform:
            return QStringLiteral("on-device: ") + m_platform.logSafeDescription();
        case Kind::Cancelled:
            return QStringLiteral("on-device: cancelled");
        }
        return {};
    }

    // As it travels to the dictation's end, its cause kept for the log.
    [[nodiscard]] RecognitionError recognitionError() const
    {
        using What = RecognitionError::What;
        // The starting value is also the answer for NoAudioFormat, whose case only breaks.
        What what = What::Recognition;
        switch (m_kind) {
        case Kind::LocaleNotSupported:
        case Kind::NotPrepared:
            what = What::Unavailable;
            break;
        case Kind::NoAudioFormat:
            break;
        case Kind::Platform:
            // A missing model counts as Unavailable, just like NotPrepared, while any other
            // platform failure is a failed Recognition. The finer cause survives in the two texts.
            what = isModelMissing() ? What::Unavailable : What::Recognition;
            break;
        case Kind::Cancelled:
            what = What::Cancelled;
            break;
        }
        return {what, description(), logSafeDescription()};
    }

    // Compares the kind, the locale and the platform error, so two LocaleNotSupported errors for
    // different locales are not equal.
    friend bool operator==(const OnDeviceSpeechEngineError&, const OnDeviceSpeechEngineError&) = default;

private:
    explicit OnDeviceSpeechEngineError(Kind kind) : m_kind(kind) {}
    Kind m_kind;
    QString m_locale;
    SpeechError m_platform;
};

} // namespace veskaro
