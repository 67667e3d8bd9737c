// SPDX-License-Identifier: MIT
// The built-in guide held against the program it describes. The guide names
// the program's own texts in corner brackets: a settings page as
// 設定 →「ページ」 and its settings chained after it (の「…」), a tray menu row
// as メニューの「…」 with its submenu rows after →, and buttons, choices and
// messages in brackets of their own. Each such name must be a text the
// program really shows: read from its windows as they are built (every scene
// opened and its widgets walked), from the tray menu's rows and, for the
// messages of the status line and of dialogs, from the string literals of its
// sources. The figures the guide states must be the program's constants.
//
// Not program texts, and so not checked: what the user says (「…」と言う,
// 「アットマーク…」), examples (「…」のように, 「…」という), and the guide's
// own section titles, categories and subheadings.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTextDocumentFragment>
#include <QTextEdit>

#include "app/dictation/dictation_session.h"
#include "app/dictation/recognition_plan.h"
#include "app/help/help_content.h"
#include "app/help/help_navigator.h"
#include "app/history/history_model.h"
#include "app/history/history_repair_sweep.h"
#include "app/settings/settings_section.h"
#include "app/speech_models/speech_model_manager.h"
#include "app/tray/tray_menu_model.h"
#include "core/dictionary/dictionary_csv.h"
#include "core/dictionary/snippet_csv.h"
#include "core/formatting/on_device_formatter.h"
#include "core/kit/regex.h"
#include "core/platform/desktop_settings.h"
#include "core/recognition/cloud/meeting_audio_import.h"
#include "core/recognition/on_device/on_device_hints.h"
#include "core/shell/key_ring.h"
#include "platform/linux/whisper/whisper_on_device_speech.h"
#include "platform/testing/fake_on_device_language_model.h"
#include "platform/testing/fake_secret_store.h"
#include "support/bare_controller.h"
#include "ui/common/app_scenes.h"
#include "ui/common/scene_registry.h"
#include "ui/settings/settings_window.h"

using namespace Qt::Literals::StringLiterals;

namespace veskaro {
namespace {

// --- The guide's texts and the names in them ---

struct GuideText {
    QString section; // the section's id, for the failure message
    QString text;
};

QList<GuideText> guideTexts(const QList<HelpSection>& guide)
{
    QList<GuideText> out;
    for (const HelpSection& section : guide) {
        out.append({section.id(), section.title()});
        if (section.summary())
            out.append({section.id(), *section.summary()});
        for (const HelpBlock& block : section.blocks()) {
            const QStringList texts = block.kind() == HelpBlock::Kind::Bullets ? block.items() : QStringList{block.text()};
            for (const QString& text : texts)
                out.append({section.id(), text});
        }
    }
    return out;
}

// One run in corner brackets, which may hold brackets of its own.
struct Quote {
    QString inner;
    qsizetype open = 0; // index of the opening bracket
    qsizetype end = 0;  // index after the closing bracket
};

QList<Quote> quotesIn(const QString& text)
{
    QList<Quote> out;
    qsizetype at = 0;
    while ((at = text.indexOf(u'「', at)) >= 0) {
        int depth = 0;
        qsizetype close = -1;
        for (qsizetype i = at; i < text.size(); ++i) {
            if (text.at(i) == u'「')
                ++depth;
            else if (text.at(i) == u'」' && --depth == 0) {
                close = i;
                break;
            }
        }
        if (close < 0)
            break;
        out.append({text.mid(at + 1, close - at - 1), at, close + 1});
        at = close + 1;
    }
    return out;
}

// A label written without its trailing parenthesis names the same row
// (「AI整形」 for 「AI整形（フィラー除去・句読点）」).
QString withoutTrailingNote(const QString& label)
{
    if (!label.endsWith(u'）'))
        return label;
    int depth = 0;
    for (qsizetype i = label.size() - 1; i > 0; --i) {
        if (label.at(i) == u'）')
            ++depth;
        else if (label.at(i) == u'（' && --depth == 0)
            return label.left(i).trimmed();
    }
    return label;
}

// A label written without the mark before it names the same row
// (「端末内（オンデバイス）」 for 「🔒 端末内（オンデバイス）」).
QString withoutLeadingMark(const QString& label)
{
    static const QStringList kMarks{u"🔒 "_s, u"☁️ "_s, u"⚠️ "_s, u"⚠ "_s, u"✓ "_s, u"✔ "_s, u"ⓘ "_s};
    for (const QString& mark : kMarks) {
        if (label.startsWith(mark))
            return label.mid(mark.size());
    }
    return label;
}

// --- The program's texts ---

// The names a set of texts offers: each text, each of its lines, and each
// of those without a trailing note.
class Names {
public:
    void add(QString text)
    {
        text.remove(QChar(u'&')); // mnemonics
        if (text.trimmed().isEmpty())
            return;
        m_texts.append(text);
        for (const QString& line : text.split(u'\n')) {
            const QString trimmed = line.trimmed();
            for (const QString& name : {trimmed, withoutLeadingMark(trimmed)}) {
                m_names.insert(name);
                m_names.insert(withoutTrailingNote(name));
            }
        }
    }
    void add(const Names& other)
    {
        for (const QString& text : other.m_texts)
            add(text);
    }
    // A whole text (a row, a label, a choice).
    [[nodiscard]] bool names(const QString& label) const
    {
        return m_names.contains(label) || m_names.contains(withoutTrailingNote(label));
    }
    // The start of a text (「整形モード:」で始まる項目).
    [[nodiscard]] bool starts(const QString& words) const
    {
        for (const QString& text : m_texts) {
            if (text.startsWith(words))
                return true;
        }
        return false;
    }
    // Part of a text (a message the guide quotes in part).
    [[nodiscard]] bool contains(const QString& words) const
    {
        for (const QString& text : m_texts) {
            if (text.contains(words))
                return true;
        }
        return false;
    }

private:
    QStringList m_texts;
    std::set<QString> m_names;
};

QString plain(const QString& text)
{
    return Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
}

void addModelTexts(Names& names, const QAbstractItemModel* model)
{
    if (!model)
        return;
    for (int column = 0; column < model->columnCount(); ++column)
        names.add(model->headerData(column, Qt::Horizontal).toString());
    for (int row = 0; row < std::min(model->rowCount(), 500); ++row) {
        for (int column = 0; column < model->columnCount(); ++column)
            names.add(model->data(model->index(row, column)).toString());
    }
}

// Every text a window shows or may show: hidden rows, choices and menus too.
Names textsOf(QWidget* root)
{
    Names names;
    names.add(root->windowTitle());
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        for (QAction* action : w->actions())
            names.add(action->text());
        if (auto* label = qobject_cast<QLabel*>(w))
            names.add(plain(label->text()));
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            names.add(button->text());
        else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            for (int i = 0; i < combo->count(); ++i)
                names.add(combo->itemText(i));
        } else if (auto* group = qobject_cast<QGroupBox*>(w))
            names.add(group->title());
        else if (auto* line = qobject_cast<QLineEdit*>(w))
            names.add(line->placeholderText());
        else if (auto* edit = qobject_cast<QPlainTextEdit*>(w))
            names.add(edit->placeholderText());
        else if (auto* rich = qobject_cast<QTextEdit*>(w))
            names.add(rich->placeholderText());
        else if (auto* tabs = qobject_cast<QTabBar*>(w)) {
            for (int i = 0; i < tabs->count(); ++i)
                names.add(tabs->tabText(i));
        } else if (auto* view = qobject_cast<QAbstractItemView*>(w))
            addModelTexts(names, view->model());
    }
    return names;
}

// The tray menu's rows, each with the rows of its submenu.
struct MenuRows {
    Names rows;
    std::map<QString, Names> submenus; // by the row's text, and by that text without its note

    void add(const QList<TrayMenuRow>& list, Names* parent = nullptr)
    {
        for (const TrayMenuRow& row : list) {
            rows.add(row.text);
            if (parent)
                parent->add(row.text);
            if (!row.children.isEmpty()) {
                Names& under = submenus[row.text];
                add(row.children, &under);
                if (const QString bare = withoutTrailingNote(row.text); bare != row.text)
                    submenus[bare].add(under);
                if (parent)
                    parent->add(under);
            }
        }
    }
};

MenuRows trayMenuRows(const AppController& controller)
{
    MenuRows menu;
    // Rows that only some states show: recording, an insertion to undo, an update.
    TrayMenuState idle = TrayMenuState::of(controller, u"1.0"_s);
    idle.status = AppController::Status::idle();
    TrayMenuState busy = idle;
    busy.status = AppController::Status::recording();
    busy.hasLastInserted = true;
    busy.undoAvailability = UndoAvailability::OneStep;
    busy.updatesConfigured = true;
    busy.canCheckForUpdates = true;
    busy.availableUpdateVersion = u"9.0"_s;
    for (const TrayMenuState& state : {idle, busy})
        menu.add(TrayMenuModel::rows(state));
    return menu;
}

// The string literals of the program's sources: its messages.
Names sourceLiterals()
{
    Names names;
    const QDir src(QStringLiteral(VESKARO_TEST_DATA_DIR "/../../src"));
    QDirIterator it(src.path(), {u"*.cpp"_s, u"*.h"_s}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(u"help_content_generated.cpp"))
            continue; // the guide itself
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString code = QString::fromUtf8(file.readAll());
        for (qsizetype at = code.indexOf(u'"'); at >= 0;) {
            qsizetype end = at + 1;
            while (end < code.size() && code.at(end) != u'"' && code.at(end) != u'\n')
                end += code.at(end) == u'\\' ? 2 : 1;
            if (end >= code.size())
                break;
            if (code.at(end) == u'"')
                names.add(code.mid(at + 1, end - at - 1).replace(u"\\n"_s, u"\n"_s));
            at = code.indexOf(u'"', end + 1);
        }
    }
    return names;
}

class NoDesktopSettings final : public DesktopSettings {
public:
    DesktopKind kind() const override { return DesktopKind::Gnome; }
    bool open(SettingsPane) override { return true; }
};

// Every window of the program, built as the program builds them.
struct ProgramTexts {
    std::map<QString, Names> settingsPages; // by the page's title
    Names windows;                           // every window, the settings included
    MenuRows menu;
    Names literals;

    [[nodiscard]] bool shows(const QString& words) const
    {
        return windows.contains(words) || menu.rows.contains(words) || literals.contains(words);
    }
};

class GuideMatchesProgramTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        texts = new ProgramTexts;
        testing::BareController bare;
        AppController& controller = *bare.controller;
        FakeSecretStore secrets;
        KeyRing keyRing(&secrets);
        HistoryRepairSweep sweep;
        HelpNavigator navigator;
        NoDesktopSettings desktop;
        // A model server that answers: the settings show its section.
        FakeOnDeviceLanguageModel languageModel;
        OnDeviceFormatter formatter(languageModel);
        QNetworkAccessManager network;
        SpeechModelManager models(SpeechModelManager::Services{.network = &network,
                                                               .clock = &bare.clock,
                                                               .settings = &bare.controller->settings(),
                                                               .folder = bare.modelFolder(),
                                                               .host = QUrl(u"http://127.0.0.1:9/"_s)});
        AppSceneServices services;
        services.controller = &controller;
        services.clock = &bare.clock;
        services.defaults = &bare.defaults;
        services.keyRing = &keyRing;
        services.regexGuard = &bare.regexGuard;
        services.historyRepairSweep = &sweep;
        services.helpNavigator = &navigator;
        services.speechModels = &models;
        services.onDeviceFormatter = &formatter;
        services.firstRunSetupProbes = [&desktop] {
            FirstRunSetupProbes probes;
            probes.accessibilityEnabled = [] { return false; };
            probes.enableAccessibility = [] {};
            probes.microphone = [](const QString&) { return MicrophoneCheck{MicrophoneCheck::State::Missing, {}}; };
            probes.keyRing = [] { return KeyRingState::Missing; };
            probes.trayAvailable = [] { return true; };
            probes.x11Session = [] { return true; };
            probes.desktop = &desktop;
            probes.runInBackground = [](std::function<void()> job) { job(); };
            return probes;
        };
        SceneRegistry scenes;
        registerAppScenes(scenes, services);
        for (const SceneRegistry::Scene& scene : SceneRegistry::scenes()) {
            if (!scenes.isRegistered(scene.id) || scene.id == u"help")
                continue;
            QWidget* window = scenes.open(scene.id);
            ASSERT_NE(window, nullptr) << scene.id.toStdString();
            texts->windows.add(textsOf(window));
            if (auto* settings = qobject_cast<SettingsWindow*>(window)) {
                for (SettingsSection section : kAllSettingsSections)
                    texts->settingsPages[SettingsSections::title(section)] = textsOf(settings->page(section));
            }
            window->close();
        }
        // Windows that delete themselves on close go before the controller does.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        texts->menu = trayMenuRows(controller);
        texts->literals = sourceLiterals();
    }
    static void TearDownTestSuite()
    {
        delete texts;
        texts = nullptr;
    }

    static inline ProgramTexts* texts = nullptr;
};

// --- Names ---

struct Finding {
    QString section;
    QString name;
    QString why;
};

std::string describe(const QList<Finding>& findings)
{
    QString out;
    for (const Finding& f : findings)
        out += f.section + u": 「"_s + f.name + u"」 "_s + f.why + u'\n';
    return out.toStdString();
}

// Whether the text right after a quote, or after the run of quotes it
// stands in (「顔の絵文字一覧」「動物の絵文字一覧」のように), makes it the user's
// words or an example.
bool isSpokenOrExample(const QString& text, const QList<Quote>& quotes, qsizetype index)
{
    static const QStringList kFollowers{u"と言"_s, u"と話"_s, u"と発話"_s, u"と書"_s, u"のように"_s, u"のような"_s,
                                        u"という"_s, u"といった"_s};
    const Quote& quote = quotes[index];
    qsizetype last = index;
    while (last + 1 < quotes.size() && quotes[last + 1].open == quotes[last].end)
        ++last;
    const QString after = text.mid(quotes[last].end, 4);
    for (const QString& f : kFollowers) {
        if (after.startsWith(f))
            return true;
    }
    return quote.inner.startsWith(u"アットマーク"_s);
}

QList<Finding> findingsIn(const QList<GuideText>& guide, const QList<HelpSection>& sections,
                          const ProgramTexts& program)
{
    std::set<QString> guideNames;
    for (const HelpSection& section : sections) {
        guideNames.insert(section.title());
        if (section.category())
            guideNames.insert(*section.category());
        for (const HelpBlock& block : section.blocks()) {
            if (block.kind() == HelpBlock::Kind::Subheading)
                guideNames.insert(block.text());
        }
    }
    const QString settingsArrow = u"設定 →"_s;
    QList<Finding> out;
    for (const GuideText& g : guide) {
        const QList<Quote> quotes = quotesIn(g.text);
        const Names* page = nullptr;    // the settings page a chain of の「…」 names
        const Names* submenu = nullptr; // the submenu a chain of →「…」 names
        qsizetype chainEnd = -1;
        for (qsizetype index = 0; index < quotes.size(); ++index) {
            const Quote& q = quotes[index];
            const QString before = g.text.mid(std::max<qsizetype>(0, q.open - 8), std::min<qsizetype>(8, q.open));
            const QString joint = chainEnd >= 0 ? g.text.mid(chainEnd, q.open - chainEnd) : QString();
            const bool chained = chainEnd >= 0 && (joint == u"の" || joint == u"で" || joint == u"→");
            if (!chained) {
                page = nullptr;
                submenu = nullptr;
            }
            chainEnd = q.end;
            // A settings page: 設定 →「ページ」 (not the desktop's サウンドの設定 → …).
            if (before.endsWith(settingsArrow) && !before.endsWith(u"の"_s + settingsArrow)) {
                const auto it = program.settingsPages.find(q.inner);
                if (it == program.settingsPages.end()) {
                    out.append({g.section, q.inner, u"is no page of the settings window"_s});
                    page = nullptr;
                } else {
                    page = &it->second;
                }
                continue;
            }
            // A setting on that page: 設定 →「ページ」の「…」の「…」.
            if (chained && page) {
                if (!page->names(q.inner) && !guideNames.contains(q.inner))
                    out.append({g.section, q.inner, u"is not on that settings page"_s});
                continue;
            }
            // A submenu's row: 「行」→「…」.
            if (chained && submenu && joint == u"→") {
                if (!submenu->names(q.inner))
                    out.append({g.section, q.inner, u"is not in that submenu of the tray menu"_s});
                continue;
            }
            const auto sub = program.menu.submenus.find(q.inner);
            // A tray menu row: メニューの「…」, and any row that opens a submenu.
            if (before.endsWith(u"メニューの"_s) || before.endsWith(u"メニューから"_s)) {
                if (!program.menu.rows.names(q.inner) && !program.menu.rows.starts(q.inner))
                    out.append({g.section, q.inner, u"is no row of the tray menu"_s});
                submenu = sub != program.menu.submenus.end() ? &sub->second : nullptr;
                continue;
            }
            if (sub != program.menu.submenus.end() && g.text.mid(q.end, 1) == u"→") {
                submenu = &sub->second;
                continue;
            }
            if (before.endsWith(u"使い方の"_s) || guideNames.contains(q.inner) || isSpokenOrExample(g.text, quotes, index))
                continue;
            // A button: the whole label of one.
            const QString after = g.text.mid(q.end, 3);
            if (after.startsWith(u"を押"_s) || after.startsWith(u"ボタン"_s)) {
                if (!program.windows.names(q.inner) && !program.menu.rows.names(q.inner))
                    out.append({g.section, q.inner, u"is no button of the program"_s});
                continue;
            }
            // Anything else the program must show somewhere.
            if (!program.shows(q.inner))
                out.append({g.section, q.inner, u"is shown nowhere in the program"_s});
        }
    }
    return out;
}

TEST_F(GuideMatchesProgramTest, TheProgramShowsEveryNameTheGuideGives)
{
    const QList<HelpSection>& guide = HelpContent::desktopSections();
    const QList<Finding> findings = findingsIn(guideTexts(guide), guide, *texts);
    EXPECT_TRUE(findings.isEmpty()) << describe(findings);
}

// The check itself, on texts of its own: a wrong name of each kind is found,
// and what is right passes.
TEST_F(GuideMatchesProgramTest, FindsEachKindOfWrongName)
{
    const QList<HelpSection> sections;
    struct Row {
        const char* name;
        const char* text;
        bool found;
    };
    const Row rows[] = {
        // Found
        {.name = "no such settings page", .text = "設定 →「音声」で選びます。", .found = true},
        {.name = "a setting on another page", .text = "設定 →「一般」の「マイク」で選びます。", .found = true},
        {.name = "a setting nowhere", .text = "設定 →「認識」の「マイク」の「システムの既定」を選びます。", .found = true},
        {.name = "no such menu row", .text = "トレイのメニューの「ほかのこと」を開きます。", .found = true},
        {.name = "a row of another submenu", .text = "メニューの「辞書」→「まるごと書き出す…（辞書＋定型文＋カスタムモード）」", .found = true},
        {.name = "a button nowhere", .text = "「学習する」を押します。", .found = true},
        {.name = "part of a button's label", .text = "「登録」を押すと", .found = true},
        {.name = "a message nowhere", .text = "「APIキーが登録されていません」と出るときは", .found = true},
        // Passes
        {.name = "a page and its settings", .text = "設定 →「一般」の「録音中の表示・音」の「録音中の波形パネル」をオフにします。", .found = false},
        {.name = "a setting without its note", .text = "設定 →「整形」の「AI整形」をオンにします。", .found = false},
        {.name = "a choice on its page", .text = "設定 →「認識」の「マイク」で「システム標準」を選びます。", .found = false},
        {.name = "a submenu's row", .text = "メニューの「辞書」→「CSVへ書き出す…」で", .found = false},
        {.name = "a menu row with its key", .text = "メニューの「録音開始」から始めます。", .found = false},
        {.name = "the user's words", .text = "「きょうの予定」と言います。「晴れ」のように短く。", .found = false},
        {.name = "a spoken command", .text = "「アットマーク改行」：改行します。", .found = false},
        {.name = "a part of a message", .text = "「認識がタイムアウトしました」と出たら", .found = false},
        {.name = "a button", .text = "辞書の画面の「開いた時点に戻す」を押すと", .found = false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QList<Finding> findings = findingsIn({{u"test"_s, QString::fromUtf8(row.text)}}, sections, *texts);
        EXPECT_EQ(!findings.isEmpty(), row.found) << describe(findings);
    }
}

// --- Where a value is, what a file holds ---

// The guide says where the program shows a value: 「…（メニューの「ほかの機能」の
// 中に出ています）」. Each value the guide places this way is in this table with the
// text the program shows for it, and the place named must show that text.
struct PlacedValue {
    const char* name; // as the guide names the value, before its bracket
    QString shown;    // what the program shows for it (the tray menu is built for version 1.0)
};
const PlacedValue kPlacedValues[] = {
    {.name = "Veskaro の版", .shown = u"Veskaro v1.0"_s},
};

// The texts a place holds: 設定 →「ページ」, メニューの「行」 (its submenu), or
// nothing when the guide names no place the test knows.
const Names* placeTexts(const QString& place, const ProgramTexts& program)
{
    const QList<Quote> quotes = quotesIn(place);
    if (quotes.size() != 1 || quotes.front().end != place.size())
        return nullptr;
    const QString before = place.left(quotes.front().open);
    const QString name = quotes.front().inner;
    if (before == u"設定 →") {
        const auto it = program.settingsPages.find(name);
        return it == program.settingsPages.end() ? nullptr : &it->second;
    }
    if (before == u"メニューの") {
        const auto it = program.menu.submenus.find(name);
        return it == program.menu.submenus.end() ? nullptr : &it->second;
    }
    return nullptr;
}

QList<Finding> placementFindings(const QList<GuideText>& guide, const ProgramTexts& program)
{
    const auto regex = Regex::compile(u"([^、。（\\n]+)（((?:設定 →|メニューの)「[^」]+」)の(?:中|下)に出ています）"_s);
    QList<Finding> out;
    if (!regex)
        return {{u"test"_s, u"placement"_s, u"pattern does not compile"_s}};
    for (const GuideText& g : guide) {
        const auto matches = regex->allMatches(g.text);
        if (!matches)
            continue;
        for (const RegexMatch& m : *matches) {
            const QString value = m.captured(1).trimmed();
            const QString place = m.captured(2);
            const auto known = std::find_if(std::begin(kPlacedValues), std::end(kPlacedValues),
                                            [&](const PlacedValue& v) { return value.endsWith(QString::fromUtf8(v.name)); });
            if (known == std::end(kPlacedValues)) {
                out.append({g.section, value, u"is placed by the guide but unknown to this test: add it to kPlacedValues"_s});
                continue;
            }
            const Names* texts = placeTexts(place, program);
            if (!texts)
                out.append({g.section, place, u"is no place the program has"_s});
            else if (!texts->contains(known->shown))
                out.append({g.section, value, u"is not shown at "_s + place});
        }
    }
    return out;
}

TEST_F(GuideMatchesProgramTest, ValuesAreWhereTheGuideSaysTheyAre)
{
    const QList<GuideText> guide = guideTexts(HelpContent::desktopSections());
    EXPECT_TRUE(placementFindings(guide, *texts).isEmpty()) << describe(placementFindings(guide, *texts));

    struct Row {
        const char* name;
        const char* text;
        bool found;
    };
    const Row rows[] = {
        {.name = "the version on a settings page", .text = "Veskaro の版（設定 →「一般」の下に出ています）", .found = true},
        {.name = "a page that is none", .text = "Veskaro の版（設定 →「情報」の下に出ています）", .found = true},
        {.name = "a value the test does not know", .text = "ビルドの日付（メニューの「ほかの機能」の中に出ています）", .found = true},
        {.name = "the version in its submenu", .text = "Veskaro の版（メニューの「ほかの機能」の中に出ています）", .found = false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QList<Finding> findings = placementFindings({{u"test"_s, QString::fromUtf8(row.text)}}, *texts);
        EXPECT_EQ(!findings.isEmpty(), row.found) << describe(findings);
    }
}

// The headers of the CSV files the program writes, as its templates hold them.
QStringList templateHeaders()
{
    QStringList out;
    for (const QByteArray& bytes : {DictionaryCSV::templateData(), SnippetCSV::templateData()}) {
        const QString text = DictionaryCSV::decodeText(bytes).value_or(QString());
        out += text.section(u'\n', 0, 0).trimmed().split(u',');
    }
    return out;
}

// The columns the guide names for a file's header line (「変換元」「変換先」などの
// 見出しの行, 「合言葉」「本文」の見出しの行) must be the CSV files' own header cells.
QList<Finding> headerFindings(const QList<GuideText>& guide)
{
    const QStringList headers = templateHeaders();
    QList<Finding> out;
    for (const GuideText& g : guide) {
        const QList<Quote> quotes = quotesIn(g.text);
        for (qsizetype index = 0; index < quotes.size(); ++index) {
            qsizetype last = index;
            while (last + 1 < quotes.size() && quotes[last + 1].open == quotes[last].end)
                ++last;
            const QString after = g.text.mid(quotes[last].end, 8);
            if (after.startsWith(u"などの見出しの行"_s) || after.startsWith(u"の見出しの行"_s)) {
                for (qsizetype k = index; k <= last; ++k) {
                    if (!headers.contains(quotes[k].inner))
                        out.append({g.section, quotes[k].inner, u"is no header cell of a CSV file the program writes"_s});
                }
            }
            index = last;
        }
    }
    return out;
}

TEST(GuideFilesTest, NameTheHeadersTheProgramWrites)
{
    const QList<GuideText> guide = guideTexts(HelpContent::desktopSections());
    EXPECT_TRUE(headerFindings(guide).isEmpty()) << describe(headerFindings(guide));

    struct Row {
        const char* name;
        const char* text;
        bool found;
    };
    const Row rows[] = {
        {.name = "the editor's words for the columns", .text = "1行目が「誤認識される表記」「正しい表記」などの見出しの行なら", .found = true},
        {.name = "a snippet column that is none", .text = "「合言葉」「定型文」の見出しの行", .found = true},
        {.name = "the dictionary's header", .text = "「変換元」「変換先」「読み」などの見出しの行です", .found = false},
        {.name = "the snippets' header", .text = "「合言葉」「本文」「メモ」「更新日時」の見出しの行", .found = false},
        {.name = "headings of a text, not a file", .text = "「決定事項」「TODO・宿題」の見出しを付けます", .found = false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QList<Finding> findings = headerFindings({{u"test"_s, QString::fromUtf8(row.text)}});
        EXPECT_EQ(!findings.isEmpty(), row.found) << describe(findings);
    }
}

// The advice the guide gives against a time-out follows the measured figures
// (README): fewer threads time out more often under load, so the guide never
// tells the user to lower them.
TEST(GuideAdviceTest, NeverLowersTheThreadsAgainstATimeOut)
{
    for (const GuideText& g : guideTexts(HelpContent::desktopSections())) {
        SCOPED_TRACE(g.section.toStdString());
        EXPECT_FALSE(g.text.contains(u"スレッド数」を減ら"_s) || g.text.contains(u"スレッド数を減ら"_s))
            << g.text.toStdString();
    }
}

// --- Figures ---

QString figure(double value) { return QString::number(value, 'g', 6); }

TEST(GuideFiguresTest, AreTheProgramsOwn)
{
    const WhisperOnDeviceSpeech::Settings live;
    struct Row {
        const char* name;
        const char* pattern; // its first group is the figure
        double expected;
    };
    const Row rows[] = {
        {.name = "live text: the audio read again", .pattern = "直近(\\d+)秒", .expected = live.liveWindowSeconds},
        {.name = "live text: how often", .pattern = "およそ(\\d+)秒ごと", .expected = live.liveIntervalSeconds},
        {.name = "Esc after the stop", .pattern = "(?:長くて|最長)約(\\d+)秒",
         .expected = double(std::chrono::seconds(DictationSession::kCancelWindow).count())},
        {.name = "final pass on the device", .pattern = "止めてから(\\d+)秒",
         .expected = RecognitionPlan::kLiveSessionLimit},
        {.name = "cloud recognition", .pattern = "クラウドの認識は(\\d+)秒", .expected = RecognitionPlan::kCloudUploadLimit},
        {.name = "formatting on this computer", .pattern = "整形は(\\d+)秒",
         .expected = DictationText::kOnDeviceFormatLimit},
        {.name = "recognition hints", .pattern = "(\\d+)語まで", .expected = double(OnDeviceHints::kLimit)},
        {.name = "history list", .pattern = "新しいものから(\\d+)件", .expected = double(HistoryModel::kLoadLimit)},
        {.name = "cloud file size", .pattern = "送れるのは、(\\d+)GB",
         .expected = double(MeetingAudioImport::maxCloudBytes) / (1024.0 * 1024 * 1024)},
        {.name = "cloud file length", .pattern = "長さ(\\d+)時間", .expected = MeetingAudioImport::maxCloudSeconds / 3600},
    };
    const QList<GuideText> guide = guideTexts(HelpContent::desktopSections());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto regex = Regex::compile(QString::fromUtf8(row.pattern));
        ASSERT_TRUE(regex);
        int stated = 0;
        for (const GuideText& g : guide) {
            const auto matches = regex->allMatches(g.text);
            ASSERT_TRUE(matches);
            for (const RegexMatch& m : *matches) {
                ++stated;
                EXPECT_EQ(m.captured(1).toStdString(), figure(row.expected).toStdString())
                    << g.section.toStdString() << ": " << g.text.toStdString();
            }
        }
        // A figure the guide stops stating is no longer checked: say so here.
        EXPECT_GT(stated, 0) << "the guide no longer states this figure";
    }
}

} // namespace
} // namespace veskaro
