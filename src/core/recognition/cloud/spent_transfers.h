// SPDX-License-Identifier: MIT
// What finished uploads leave behind (the network reply, the transfer and
// the body that hang off it, a resend's own network manager), kept instead
// of deleted at once. Their deletion runs on the main thread and takes from
// under a millisecond to tens of milliseconds; right after a dictation's
// answer the main thread must stay free, because this process serves the
// pasted text to the field that asks for it. The caller releases them once
// the text has been handed over; the next upload and the keeper's own end
// release them too, so nothing piles up.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

namespace veskaro {

class SpentTransfers final : public QObject {
    Q_OBJECT
public:
    explicit SpentTransfers(QObject* parent = nullptr) : QObject(parent) {}
    ~SpentTransfers() override;

    // Kept until release(); an object deleted meanwhile (with its parent)
    // is simply forgotten.
    void keep(QObject* object);
    // Each kept object is deleted by the event loop, never here: the caller
    // may be inside one of their signals.
    void release();
    [[nodiscard]] bool isEmpty() const;

private:
    QList<QPointer<QObject>> m_kept;
};

} // namespace veskaro
