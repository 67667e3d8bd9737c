// SPDX-License-Identifier: MIT
// Shared helpers of the cloud recognition tests.
#pragma once

#include <memory>
#include <optional>

#include <QCoroTask>
#include <QFile>
#include <QString>

namespace veskaro::testing {

// Runs a task to its end in the background and keeps its result.
template <class T>
class Pending {
public:
    explicit Pending(QCoro::Task<T>&& task) : m_result(std::make_shared<std::optional<T>>())
    {
        capture(std::move(task), m_result);
    }
    [[nodiscard]] bool done() const { return m_result->has_value(); }
    T& result() { return **m_result; }

private:
    static QCoro::Task<> capture(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> out)
    {
        out->emplace(co_await task);
    }
    std::shared_ptr<std::optional<T>> m_result;
};

inline QByteArray fixture(const QString& name)
{
    QFile f(QStringLiteral(VESKARO_TEST_DATA_DIR "/recognition_cloud/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace veskaro::testing
