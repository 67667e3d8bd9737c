// SPDX-License-Identifier: MIT
// A window of real Qt text fields for the insertion tests: a line edit, a
// text edit, a read-only field and a password field. It reports on standard
// output, one line each: "READY", "TEXT <field> <text as hex UTF-8> <when>" whenever
// a field changes, and "KEY <field>" for every key that reaches a field, "FOCUS <field>" when a field
// takes the keyboard focus.
// Commands on standard input: "focus <field>", "clear <field>", "quit".
// A second argument "unannounced" keeps every accessibility event in until
// the field holds the focus in the active window, as a program whose
// accessibility bridge came up only after that does: its focus event never
// goes out.
#include <chrono>
#include <cstdio>
#include <thread>

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWidget>

namespace {

void report(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class KeyWatch final : public QObject {
public:
    KeyWatch(QByteArray name, QObject* parent) : QObject(parent), m_name(std::move(name)) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress)
            report("KEY " + m_name);
        // Keys reach a field only once the display server has given the
        // window the keyboard, which on Wayland comes after it is shown.
        if (event->type() == QEvent::FocusIn)
            report("FOCUS " + m_name);
        return false;
    }

private:
    QByteArray m_name;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Veskaro test fields"));
    auto* layout = new QVBoxLayout(&window);
    auto* line = new QLineEdit;
    auto* text = new QTextEdit;
    auto* readOnly = new QLineEdit(QStringLiteral("読むだけ"));
    readOnly->setReadOnly(true);
    auto* password = new QLineEdit;
    password->setEchoMode(QLineEdit::Password);
    const std::pair<QByteArray, QWidget*> fields[] = {
        {"line", line}, {"text", text}, {"readonly", readOnly}, {"password", password}};
    for (const auto& [name, widget] : fields) {
        layout->addWidget(widget);
        widget->installEventFilter(new KeyWatch(name, widget));
    }
    const auto textOf = [&](const QByteArray& name) -> QString {
        if (name == "text")
            return text->toPlainText();
        for (const auto& [n, w] : fields)
            if (n == name)
                if (auto* edit = qobject_cast<QLineEdit*>(w))
                    return edit->text();
        return {};
    };
    for (const auto& [name, widget] : fields) {
        const QByteArray n = name;
        // With the moment of the change on the monotonic clock, which every
        // process of the machine shares, in nanoseconds.
        const auto changed = [&, n] {
            const auto now = std::chrono::steady_clock::now().time_since_epoch();
            report("TEXT " + n + " " + textOf(n).toUtf8().toHex() + " "
                   + QByteArray::number(qint64(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count())));
        };
        if (auto* edit = qobject_cast<QLineEdit*>(widget))
            QObject::connect(edit, &QLineEdit::textChanged, edit, changed);
        else
            QObject::connect(text, &QTextEdit::textChanged, text, changed);
    }

    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        if (!std::fgets(buffer, sizeof buffer, stdin)) {
            app.quit();
            return;
        }
        const QByteArray command = QByteArray(buffer).trimmed();
        // The program busy for a while, as on a loaded machine: it reads
        // nothing from the display meanwhile.
        if (command.startsWith("stall ")) {
            report("OK " + command);
            std::this_thread::sleep_for(std::chrono::milliseconds(command.mid(6).toInt()));
            return;
        }
        const QByteArray name = command.mid(command.indexOf(' ') + 1);
        for (const auto& [n, w] : fields) {
            if (n != name)
                continue;
            if (command.startsWith("focus "))
                w->setFocus();
            if (command.startsWith("clear ")) {
                if (auto* edit = qobject_cast<QLineEdit*>(w))
                    edit->clear();
                else
                    text->clear();
            }
        }
        if (command == "quit")
            app.quit();
        report("OK " + command);
    });

    const QByteArray initial = argc > 1 ? QByteArray(argv[1]) : QByteArray("line");
    const bool unannounced = argc > 2 && QByteArray(argv[2]) == "unannounced";
    if (unannounced)
        QAccessible::installUpdateHandler([](QAccessibleEvent*) {});
    window.resize(500, 400);
    window.show();
    window.activateWindow();
    QWidget* focused = nullptr;
    for (const auto& [n, w] : fields)
        if (n == initial) {
            w->setFocus();
            focused = w;
        }
    if (unannounced) {
        QElapsedTimer waited;
        waited.start();
        while (!(window.isActiveWindow() && focused && focused->hasFocus()) && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
        QAccessible::installUpdateHandler(nullptr);
    }
    report("READY");
    return app.exec();
}
