// SPDX-License-Identifier: MIT
// The desktop clipboard through QClipboard. On X11 this process serves what
// it put on the clipboard, so it must keep running (and its event loop
// turning) until the paste was read.
#pragma once

#include <QObject>

#include "platform/pasteboard.h"

namespace veskaro {

class QtPasteboard final : public QObject, public Pasteboard {
    Q_OBJECT
public:
    explicit QtPasteboard(QObject* parent = nullptr);

    void setText(const QString& text) override;
    std::optional<QStringList> types() override;
    std::optional<QString> text() override;
    std::optional<QList<Format>> formats() override;
    qint64 changeCount() override;
    bool writeText(const QString& text, const QList<Marker>& markers) override;
    void writeFormats(const QList<Format>& formats) override;
    void clear() override;

private:
    void ownWrite(const std::function<void()>& write);

    qint64 m_changeCount = 0;
    bool m_writing = false;
};

} // namespace veskaro
