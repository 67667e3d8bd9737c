// SPDX-License-Identifier: MIT
// What goes over the wire to a language-model server on this computer, in
// the two dialects such servers speak: Ollama's own API ("/api/chat",
// "/api/tags") and the OpenAI-compatible one ("/v1/chat/completions",
// "/v1/models") of llama.cpp's server, LM Studio, vLLM and others. Requests
// are built and replies read here; nothing is sent.
//
// A reply is read whole or streamed (Ollama's JSON lines, the OpenAI
// server-sent events), whichever the server chose to send.
#pragma once

#include <optional>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "core/kit/expected.h"
#include "core/platform/on_device_language_model.h"

namespace veskaro::LocalModelWire {

using ServerKind = OnDeviceLanguageModel::ServerKind;

// Ollama's default context of 2,048 tokens would cut the instructions
// short without a word; every request names the same size, so that the
// model loaded ahead is the one the answer runs on.
inline constexpr int kOllamaContextTokens = 8192;

[[nodiscard]] QString chatPath(ServerKind kind);
[[nodiscard]] QString modelListPath(ServerKind kind);

[[nodiscard]] QByteArray chatRequest(ServerKind kind, const QString& model, const QString& instructions,
                                     const QString& prompt, const OnDeviceLanguageModel::GenerationOptions& options);
// Ollama loads a model on a chat request without messages and keeps it for
// a while; the OpenAI dialect has no such request.
[[nodiscard]] QByteArray loadRequest(const QString& model);

struct Problem {
    enum class Kind {
        ModelMissing, // the server does not have the model
        Loading,      // the server is still loading it
        Server,       // any other error status
        Malformed,    // a success status with a body that is not the dialect's
    };
    Kind kind = Kind::Malformed;
    int status = 0;
    friend bool operator==(const Problem&, const Problem&) = default;
};

// The answer's text, from a reply with this status and body. An empty
// answer is an answer; the formatter decides what it is worth.
[[nodiscard]] Expected<QString, Problem> chatAnswer(ServerKind kind, int status, const QByteArray& body);
// The names of the models the server lists; nothing when the body is not the
// dialect's list.
[[nodiscard]] std::optional<QStringList> modelList(ServerKind kind, const QByteArray& body);
// The model to use: the chosen one when the server has it (Ollama's "name"
// stands for "name:latest"), else nothing; with no choice the first listed
// model that is not an embedding model.
[[nodiscard]] std::optional<QString> pickModel(const QStringList& listed, const QString& chosen);
// Reasoning models put their thoughts first, between <think> tags.
[[nodiscard]] QString withoutThoughts(const QString& answer);

} // namespace veskaro::LocalModelWire
