// SPDX-License-Identifier: MIT
// Drives the test-fields window (tests/tools/test_fields_window.cpp) from a
// test: starts it, follows what its fields hold and which keys reached them.
#pragma once

#include <QHash>
#include <QSet>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include "support/wait.h"

namespace veskaro::testing {

class FieldsWindow {
public:
    // `environment`: the window's display (a Wayland compositor's, say).
    // `unannounced`: the field takes the focus without telling the
    // accessibility bus, as in a program whose bridge came up late.
    enum class FocusEvent { Sent, Unannounced };
    explicit FieldsWindow(const QString& focusedField = QStringLiteral("line"),
                          const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                          FocusEvent focusEvent = FocusEvent::Sent)
    {
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { readLines(); });
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setProcessEnvironment(environment);
        QStringList arguments{focusedField};
        if (focusEvent == FocusEvent::Unannounced)
            arguments << QStringLiteral("unannounced");
        m_process.start(QStringLiteral(VESKARO_TEST_FIELDS_BIN), arguments);
    }
    ~FieldsWindow()
    {
        m_process.write("quit\n");
        if (!m_process.waitForFinished(2000))
            m_process.kill();
        m_process.waitForFinished(1000);
    }

    [[nodiscard]] bool waitReady() { return waitFor([this] { return m_ready; }, 10000); }
    [[nodiscard]] qint64 pid() const { return m_process.processId(); }
    [[nodiscard]] QString text(const QString& field) const { return m_texts.value(field); }
    [[nodiscard]] int keys(const QString& field) const { return m_keys.value(field); }
    // Whether the field has taken the keyboard focus (again) since this was last asked.
    bool waitForFocus(const QString& field, int ms = 10000)
    {
        return waitFor([&] { return m_focused.remove(field) > 0; }, ms);
    }
    // When the field last changed, in the window's own time on the shared
    // monotonic clock (steady_clock's nanoseconds since its epoch).
    [[nodiscard]] qint64 changedAt(const QString& field) const { return m_changedAt.value(field); }
    // Sends a command and waits for its answer.
    bool command(const QByteArray& command)
    {
        const int before = m_answers;
        m_process.write(command + '\n');
        return waitFor([&] { return m_answers > before; }, 3000);
    }
    // Sends a command without turning the event loop, and leaves its
    // answer unread.
    bool send(const QByteArray& command)
    {
        m_process.write(command + '\n');
        return m_process.waitForBytesWritten(3000);
    }
    bool waitForText(const QString& field, const QString& expected, int ms = 3000)
    {
        return waitFor([&] { return text(field) == expected; }, ms);
    }

private:
    void readLines()
    {
        m_buffer += m_process.readAllStandardOutput();
        for (int end = m_buffer.indexOf('\n'); end >= 0; end = m_buffer.indexOf('\n')) {
            const QByteArray line = m_buffer.left(end);
            m_buffer.remove(0, end + 1);
            const QList<QByteArray> parts = line.split(' ');
            if (line == "READY")
                m_ready = true;
            else if (parts.value(0) == "TEXT" && parts.size() >= 2) {
                m_texts[QString::fromLatin1(parts[1])] = QString::fromUtf8(QByteArray::fromHex(parts.value(2)));
                m_changedAt[QString::fromLatin1(parts[1])] = parts.value(3).toLongLong();
            }
            else if (parts.value(0) == "KEY" && parts.size() == 2)
                ++m_keys[QString::fromLatin1(parts[1])];
            else if (parts.value(0) == "FOCUS" && parts.size() == 2)
                m_focused.insert(QString::fromLatin1(parts[1]));
            else if (parts.value(0) == "OK")
                ++m_answers;
        }
    }

    QProcess m_process;
    QByteArray m_buffer;
    bool m_ready = false;
    int m_answers = 0;
    QHash<QString, QString> m_texts;
    QHash<QString, int> m_keys;
    QSet<QString> m_focused;
    QHash<QString, qint64> m_changedAt;
};

} // namespace veskaro::testing
