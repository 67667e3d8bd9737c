// SPDX-License-Identifier: MIT
// One cloud service's API key in the settings: stores a pasted key in the
// desktop's key ring, or removes it. Once stored, the key is never shown,
// read back or copied: the row only knows whether an item exists (checked
// when the row is made, then changed only by its own actions). The key
// never goes into a message or the log.
//
// A pasted key loses white space and line breaks at both ends; a key with
// any other control character inside is refused, since no service issues
// such keys and a stray tab or escape would only fail later, unexplained.
#pragma once

#include <functional>
#include <optional>

#include <QObject>
#include <QString>

#include "app/controller/reentrancy_guard.h"

namespace veskaro {

class KeyRing;

class ApiKeyRowModel : public QObject {
    Q_OBJECT
public:
    // `onChange` runs after every successful save and delete, never after a failure.
    // Without a key ring every save and removal fails as "not available".
    ApiKeyRowModel(QString title, QString service, KeyRing* keyRing, std::function<void()> onChange,
                   QObject* parent = nullptr);

    [[nodiscard]] const QString& title() const { return m_title; }
    [[nodiscard]] const QString& service() const { return m_service; }
    [[nodiscard]] bool isSaved() const { return m_saved; }
    [[nodiscard]] const QString& input() const { return m_input; }
    [[nodiscard]] const std::optional<QString>& failure() const { return m_failure; }
    [[nodiscard]] bool canSave() const;

    // The entry field's text changed (typing or pasting); clears a failure.
    void setInput(const QString& text);
    void save();
    void deleteKey();

    [[nodiscard]] static bool hasControlCharacter(const QString& key);

Q_SIGNALS:
    void changed();

private:
    void setFailure(std::optional<QString> failure);

    QString m_title;
    QString m_service;
    KeyRing* m_keyRing;
    std::function<void()> m_onChange;
    QString m_input;
    bool m_saved = false;
    std::optional<QString> m_failure;
    ReentrancyGuard m_guard;
};

} // namespace veskaro
