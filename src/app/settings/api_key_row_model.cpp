// SPDX-License-Identifier: MIT
#include "app/settings/api_key_row_model.h"

#include "core/kit/text.h"
#include "core/shell/key_ring.h"

namespace veskaro {

// Holds the typed key, the last failure and whether a key is stored, and carries out saving and
// deleting on a key ring it does not own. Both actions run under one guard, and on success they
// update the state, emit changed() and then call onChange. The stored flag starts from a lookup in
// the key ring, or false without one.
ApiKeyRowModel::ApiKeyRowModel(QString title, QString service, KeyRing* keyRing, std::function<void()> onChange,
                               QObject* parent)
    : QObject(parent), m_title(std::move(title)), m_service(std::move(service)), m_keyRing(keyRing),
      m_onChange(std::move(onChange)), m_saved(keyRing && keyRing->exists(m_service, KeyRing::kAccount))
{
}

bool ApiKeyRowModel::canSave() const
{
    return !text::trimmedWhitespaceAndNewlines(m_input).isEmpty();
}

bool ApiKeyRowModel::hasControlCharacter(const QString& key)
{
    // Checks whole code points, so a surrogate pair counts as one character.
    for (char32_t c : key.toUcs4()) {
        // C0, DEL, C1, and the line and paragraph separators.
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029)
            return true;
    }
    return false;
}

void ApiKeyRowModel::setInput(const QString& text)
{
    // Setting the same text again keeps the failure message on show.
    if (text == m_input)
        return;
    m_input = text;
    m_failure.reset();
    Q_EMIT changed();
}

void ApiKeyRowModel::setFailure(std::optional<QString> failure)
{
    m_failure = std::move(failure);
    Q_EMIT changed();
}

void ApiKeyRowModel::save()
{
    // The key ring may ask the user to unlock it; a second click meanwhile
    // must not store twice or run onChange twice.
    m_guard.run([this] {
        // Trimming comes before the control check, so "abc" with a line break at the end passes
        // while a tab between letters is refused.
        const QString trimmed = text::trimmedWhitespaceAndNewlines(m_input);
        if (trimmed.isEmpty())
            return;
        if (hasControlCharacter(trimmed)) {
            setFailure(QStringLiteral("⚠ キーに改行やタブなどの制御文字が含まれているため、保存しませんでした。"
                                      "発行元のページからキーだけをもう一度コピーして貼り付けてください。"));
            return;
        }
        const KeyRing::Status status =
            m_keyRing ? m_keyRing->save(trimmed, m_service, KeyRing::kAccount) : KeyRing::Status::NotAvailable;
        // The typed key stays in the field after a failure, so the user can try again.
        if (status != KeyRing::Status::Success) {
            setFailure(QStringLiteral("⚠ 保存できませんでした。") + KeyRing::statusMessage(status));
            return;
        }
        m_failure.reset();
        m_input.clear();
        m_saved = true;
        Q_EMIT changed();
        // Called last, so the callback already sees isSaved() as true and the field empty.
        if (m_onChange)
            m_onChange();
    });
}

void ApiKeyRowModel::deleteKey()
{
    m_guard.run([this] {
        const KeyRing::Status status =
            m_keyRing ? m_keyRing->deleteItem(m_service, KeyRing::kAccount) : KeyRing::Status::NotAvailable;
        // m_saved is left alone on failure, so the row keeps showing the key as stored.
        if (status != KeyRing::Status::Success) {
            setFailure(QStringLiteral("⚠ 削除できませんでした。キーは残っています。") + KeyRing::statusMessage(status) +
                       QStringLiteral("デスクトップのキーリングのアプリ（GNOME の「パスワードと鍵」、KDE の "
                                      "KWalletManager など）で「") +
                       m_service + QStringLiteral("」を検索して削除することもできます。"));
            return;
        }
        m_failure.reset();
        m_saved = false;
        Q_EMIT changed();
        if (m_onChange)
            m_onChange();
    });
}

} // namespace veskaro
