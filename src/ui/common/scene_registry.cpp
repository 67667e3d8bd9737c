// SPDX-License-Identifier: MIT
#include "ui/common/scene_registry.h"

#include <algorithm>
#include <utility>

#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QScreen>
#include <QVBoxLayout>

#include "ui/common/veskaro_style.h"

namespace veskaro {

namespace {

// Room for a window manager's title bar and frame.
constexpr int kTitleBarAllowance = 48;

// The page has no parent, so the caller takes it over. Handing w to the layout and the label makes
// both its children, and they go when it goes.
QWidget* placeholder()
{
    auto* w = new QWidget;
    auto* layout = new QVBoxLayout(w);
    auto* label = new QLabel(SceneRegistry::placeholderText, w);
    label->setObjectName(QStringLiteral("placeholder"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setFont(VeskaroFont::body());
    layout->addWidget(label);
    return w;
}

} // namespace

// The list is built on the first call and lives until the program ends, so the returned reference
// stays valid.
const QList<SceneRegistry::Scene>& SceneRegistry::scenes()
{
    static const QList<Scene> all{
        {QStringLiteral("dictionary-editor"), QStringLiteral("Veskaro 辞書"), {680, 500}},
        {QStringLiteral("snippet-editor"), QStringLiteral("Veskaro 定型文"), {680, 440}},
        {QStringLiteral("correction-learner"), QStringLiteral("入力を修正して学習"), {620, 440}},
        {QStringLiteral("history-viewer"), QStringLiteral("録音履歴"), {640, 560}},
        {QStringLiteral("file-transcriber"), QStringLiteral("音声ファイルの文字起こし"), {640, 520}},
        {QStringLiteral("ptt-key-capture"), QStringLiteral("Push-to-Talkキーの登録"), {400, 300}, true},
        {QStringLiteral("stats-viewer"), QStringLiteral("Veskaro 使用統計"), {640, 620}},
        {QStringLiteral("custom-modes-editor"), QStringLiteral("Veskaro カスタムモード"), {680, 520}},
        {QStringLiteral("settings"), QStringLiteral("Veskaro 設定"), {760, 560}},
        // Both scroll: at most 720 high, so they fit a 768-pixel laptop screen with its panel.
        {QStringLiteral("typing-speed"), QStringLiteral("入力速度をはかる"), {560, 700}},
        {QStringLiteral("first-run-setup"), QStringLiteral("Veskaro はじめの設定"), {620, 700}},
        {QStringLiteral("help"), QStringLiteral("Veskaro 使い方"), {860, 680}},
        // The tray menu's rows, where no tray shows the icon.
        {QStringLiteral("menu"), QStringLiteral("Veskaro"), {440, 640}},
    };
    return all;
}

// Walks the declared list and returns a copy of the first match, or nullopt for an identifier the
// list does not hold.
std::optional<SceneRegistry::Scene> SceneRegistry::scene(const QString& id)
{
    for (const Scene& s : scenes()) {
        if (s.id == id)
            return s;
    }
    return std::nullopt;
}

SceneRegistry::SceneRegistry(QObject* parent) : QObject(parent) {}

// open() gives the windows no parent, so QObject's own clean-up would not reach them.
SceneRegistry::~SceneRegistry() { closeAll(); }

void SceneRegistry::closeAll()
{
    // Taken out first: a window's end may reach back into the registry.
    const auto windows = std::exchange(m_windows, {});
    // If deleting one window also ended another, that one's QPointer is null by now, and deleting
    // null does nothing.
    for (const auto& [id, window] : windows)
        delete window.data();
}

void SceneRegistry::registerScene(const QString& id, Factory factory)
{
    // Factories are kept apart from the declared scenes. An identifier without a scene is caught
    // here in debug builds; open() turns it down before it looks for a factory.
    Q_ASSERT(scene(id));
    m_factories[id] = std::move(factory);
}

bool SceneRegistry::isRegistered(const QString& id) const
{
    return m_factories.count(id) != 0;
}

QWidget* SceneRegistry::open(const QString& id)
{
    const auto s = scene(id);
    if (!s)
        return nullptr;
    // Creates a null entry on the first open. A std::map keeps references to its elements valid
    // when others are added, so this one holds even if the factory opens a second scene.
    QPointer<QWidget>& window = m_windows[id];
    if (!window) {
        const auto factory = m_factories.find(id);
        // A missing entry and an empty factory both lead to the placeholder. A placeholder already
        // open stays until it is closed, even if the real content is registered meanwhile.
        window = factory != m_factories.end() && factory->second ? factory->second() : placeholder();
        // Closing must delete the widget: that nulls the QPointer in m_windows, and the next
        // open() then builds a fresh window.
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setWindowTitle(s->title);
        if (window->objectName().isEmpty())
            window->setObjectName(id);
        // On a small screen the window keeps to what is free, title bar included.
        QSize size = s->defaultSize;
        // With no screen known, the window keeps its default size and its position is left unset.
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect placed = placement(size, screen->availableGeometry());
            size = placed.size();
            window->move(placed.topLeft());
        }
        window->resize(size);
        // Resizable only within the sizes its content allows.
        if (s->fixedToContent && window->layout())
            window->layout()->setSizeConstraint(QLayout::SetMinAndMaxSize);
    }
    // Runs on every open, also when the window exists already, and before show() because showing
    // may move the focus.
    if (m_beforeShow)
        m_beforeShow();
    window->show();
    window->raise();
    window->activateWindow();
    Q_EMIT opened(id, window);
    return window;
}

QRect SceneRegistry::placement(QSize size, const QRect& available)
{
    // The smaller value wins in each direction. With 1366x768 free, 560x700 stays as it is, since
    // 768 - 48 = 720; with 1024x600 free, the height drops to 552.
    size = size.boundedTo(available.size() - QSize(0, kTitleBarAllowance));
    const int x = available.left() + std::max(0, (available.width() - size.width()) / 2);
    // A top-level window's position is its frame's, title bar included.
    const int framed = size.height() + kTitleBarAllowance;
    // The title bar counts in the centring: 700 high in 768 gives a frame of 748 and y = top + 10,
    // so the frame's bottom edge also ends 10 above the area's end.
    const int y = available.top() + std::max(0, (available.height() - framed) / 2);
    return QRect(QPoint(x, y), size);
}

QWidget* SceneRegistry::window(const QString& id) const
{
    // A scene never opened has no entry, and one that was closed has an entry with a null pointer;
    // both come out as null.
    const auto it = m_windows.find(id);
    return it == m_windows.end() ? nullptr : it->second.data();
}

} // namespace veskaro
