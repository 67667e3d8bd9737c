// SPDX-License-Identifier: MIT
// Opens the committed web guide in a real browser (Firefox ESR, headless,
// with a private throw-away profile) and drives it over WebDriver BiDi: every
// section of the guide is rendered, every link of the table of contents
// lands on its section, and the page asks the network for nothing — neither
// through its own resources nor through any request the browser records for
// the tab. Exits 77 (skipped) when there is no browser.
#include <cstdio>
#include <functional>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

namespace {

// Raised only through check(). main() reads it twice: to skip the page checks when the connection
// failed, and to choose the exit code.
int g_failures = 0;

// Records a failure and returns, so one run can report several. A caller that cannot go on after a
// failed check has to branch away itself, as send() does.
void check(bool ok, const QString& what)
{
    if (!ok) {
        ++g_failures;
        std::fprintf(stderr, "FAIL: %s\n", qPrintable(what));
    }
}

// Waits for `done` while events run, never longer than `limitMs`.
bool waitFor(const std::function<bool()>& done, int limitMs)
{
    // The nested loop is what lets socket messages and process output arrive during the wait; a
    // plain sleep would hold them back and the condition could never turn true.
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    limit.start(limitMs);
    poll.start(10);
    // Tested once before entering the loop, so a condition that already holds costs no 10 ms poll.
    if (!done())
        loop.exec();
    // Asked again after the loop, so a condition that turned true right at the limit still counts.
    // `done` therefore runs again after it has returned true and must give the same answer twice.
    return done();
}

// Pairs commands with replies by id over a socket it borrows. The message handler fills both
// containers whenever an event loop runs; send() blocks in waitFor() until its own reply is there,
// and events that come in meanwhile simply queue up.
class BiDi {
public:
    explicit BiDi(QWebSocket& socket) : m_socket(socket)
    {
        // The handler captures `this` without a context object, so the connection lasts as long as
        // the socket. No message may be delivered once this object is gone; main() closes the
        // socket first.
        QObject::connect(&m_socket, &QWebSocket::textMessageReceived, [this](const QString& text) {
            const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
            if (message.contains(QStringLiteral("id")))
                m_replies.insert(message.value(QStringLiteral("id")).toInt(), message);
            else if (message.value(QStringLiteral("type")) == QStringLiteral("event"))
                events.append(message);
        });
    }

    // The command's result; an empty object (and a failure) on an error or
    // when no answer comes in time.
    QJsonObject send(const QString& method, const QJsonObject& params)
    {
        // Ids start at 1. A reply whose id is null or not a number is stored under 0 by toInt()
        // and so never answers a command.
        const int id = ++m_lastId;
        m_socket.sendTextMessage(QString::fromUtf8(QJsonDocument(QJsonObject{
            {QStringLiteral("id"), id}, {QStringLiteral("method"), method}, {QStringLiteral("params"), params}})
                                                       .toJson(QJsonDocument::Compact)));
        // The limit also covers the run time of an awaited script. A reply that comes later stays
        // in m_replies unclaimed, as no later command reuses the id.
        if (!waitFor([&] { return m_replies.contains(id); }, 30000)) {
            check(false, method + QStringLiteral(": no answer"));
            return {};
        }
        const QJsonObject reply = m_replies.take(id);
        if (reply.value(QStringLiteral("type")) != QStringLiteral("success")) {
            check(false, method + QStringLiteral(": ") + QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact)));
            return {};
        }
        return reply.value(QStringLiteral("result")).toObject();
    }

    // Runs a script in the page and returns its (string) value.
    QString evaluate(const QString& context, const QString& expression)
    {
        // With awaitPromise the reply is held back until an async script such as kFollowLinks has
        // finished, and carries the resolved value instead of the promise. A plain value is
        // returned as it is.
        const QJsonObject result = send(QStringLiteral("script.evaluate"),
                                        {{QStringLiteral("expression"), expression},
                                         {QStringLiteral("target"), QJsonObject{{QStringLiteral("context"), context}}},
                                         {QStringLiteral("awaitPromise"), true}});
        // A script that throws still counts as a successful command, so send() does not notice it;
        // the exception shows only in the result's type. After a failed send() the result is empty
        // and this check passes, which avoids counting the same failure twice.
        check(result.value(QStringLiteral("type")) != QStringLiteral("exception"),
              QStringLiteral("the page's script failed: ")
                  + QString::fromUtf8(QJsonDocument(result).toJson(QJsonDocument::Compact)).left(300));
        // The inner object describes the script's value by type and value. Anything but a string
        // comes out empty here, which is why the page scripts answer with JSON.stringify.
        return result.value(QStringLiteral("result")).toObject().value(QStringLiteral("value")).toString();
    }

    // Kept in order of arrival and never cleared, so main() can go through the requests of the
    // whole session at the end.
    QList<QJsonObject> events;

private:
    QWebSocket& m_socket;
    QHash<int, QJsonObject> m_replies;
    int m_lastId = 0;
};

// Keeps the throw-away profile from calling home while the test runs.
const char kUserPrefs[] = R"(user_pref("app.update.enabled", false);
user_pref("app.normandy.enabled", false);
user_pref("browser.safebrowsing.malware.enabled", false);
user_pref("browser.safebrowsing.phishing.enabled", false);
user_pref("browser.safebrowsing.downloads.enabled", false);
user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("datareporting.healthreport.uploadEnabled", false);
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("toolkit.telemetry.enabled", false);
user_pref("network.captive-portal-service.enabled", false);
user_pref("network.connectivity-service.enabled", false);
user_pref("extensions.getAddons.cache.enabled", false);
user_pref("browser.aboutHomeSnippets.updateUrl", "");
user_pref("remote.prefs.recommended", true);
)";

// Checks in the page, answered as one JSON text.
const char kPageChecks[] = R"(JSON.stringify((() => {
  const sections = [...document.querySelectorAll('section')];
  const tocLinks = [...document.querySelectorAll('nav.toc a')];
  const internal = [...document.querySelectorAll('a[href^="#"]')];
  const unresolved = internal.filter(a => !document.getElementById(a.getAttribute('href').slice(1)))
                             .map(a => a.getAttribute('href'));
  const unrendered = sections.filter(s => s.offsetHeight === 0 || !s.querySelector('h2, h3') ||
                                          s.querySelector('h2, h3').offsetHeight === 0).map(s => s.id);
  const external = [...document.querySelectorAll('[src], link[href], object, embed, iframe, img, script')]
                     .map(e => e.outerHTML.slice(0, 80));
  return {sections: sections.length, tocLinks: tocLinks.length, unresolved, unrendered, external,
          resources: performance.getEntriesByType('resource').map(r => r.name),
          lang: document.documentElement.lang, title: document.title};
})()))";

// Follows every link of the table of contents with a real click and reports
// the ones whose section did not come into view.
const char kFollowLinks[] = R"((async () => {
  const missed = [];
  for (const a of document.querySelectorAll('nav.toc a')) {
    const id = a.getAttribute('href').slice(1);
    window.scrollTo(0, 0);
    a.click();
    const target = document.getElementById(id);
    if (!target) { missed.push(id); continue; }
    // A loaded browser may scroll a few frames late: give it up to two seconds.
    const inView = () => location.hash === '#' + id &&
        target.getBoundingClientRect().top >= -2 && target.getBoundingClientRect().top < window.innerHeight;
    for (let frame = 0; frame < 120 && !inView(); ++frame)
      await new Promise(r => requestAnimationFrame(() => setTimeout(r, 16)));
    if (!inView()) missed.push(id + ':' + target.getBoundingClientRect().top);
  }
  return JSON.stringify(missed);
})())";

} // namespace

// Exit codes: 0 when all checks pass, 1 for a failure, 2 for wrong usage or an unusable profile
// directory, 77 for skipped. The browser is looked up before the page, so a machine without it
// skips even when the page does not exist.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: web_guide_browser <guide.html>\n");
        return 2;
    }
    // Made absolute because the browser is later given a file URL, which cannot express a path
    // relative to the current directory.
    const QString page = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    const QString browser = QStandardPaths::findExecutable(QStringLiteral("firefox-esr"));
    if (browser.isEmpty()) {
        std::fprintf(stderr, "firefox-esr is not installed: skipped\n");
        return 77;
    }
    if (!QFile::exists(page)) {
        std::fprintf(stderr, "FAIL: %s does not exist\n", qPrintable(page));
        return 1;
    }

    // Declared before the process so that it is destroyed after it: the directory is removed on
    // return, when the browser should no longer be writing there.
    QTemporaryDir profile;
    QFile prefs(profile.filePath(QStringLiteral("user.js")));
    if (!profile.isValid() || !prefs.open(QIODevice::WriteOnly))
        return 2;
    prefs.write(kUserPrefs);
    // The browser reads user.js only while starting, so the file must be flushed and closed before
    // the launch below.
    prefs.close();

    QProcess firefox;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Files the browser puts under the home directory instead of the profile land in the temporary
    // directory too.
    environment.insert(QStringLiteral("HOME"), profile.path());
    environment.insert(QStringLiteral("MOZ_HEADLESS"), QStringLiteral("1"));
    firefox.setProcessEnvironment(environment);
    // The endpoint line is searched in a single text, whichever of the two streams it is printed
    // on.
    firefox.setProcessChannelMode(QProcess::MergedChannels);
    // Port 0 lets the system pick a free port, so parallel runs do not collide. The price is that
    // the real address has to be read from the browser's output.
    firefox.start(browser, {QStringLiteral("--headless"), QStringLiteral("--no-remote"), QStringLiteral("--profile"),
                            profile.path(), QStringLiteral("--remote-debugging-port"), QStringLiteral("0"),
                            QStringLiteral("--window-size=1024,768"), QStringLiteral("about:blank")});
    QString output;
    QString endpoint;
    const bool listening = waitFor(
        [&] {
            // Collected across polls, since one read may end in the middle of the line. The whole
            // text is also printed if the endpoint never appears.
            output += QString::fromLocal8Bit(firefox.readAll());
            const qsizetype at = output.indexOf(QStringLiteral("WebDriver BiDi listening on "));
            if (at < 0)
                return false;
            // Without the line's end the address may still be incomplete, for example cut within
            // the port number.
            const qsizetype end = output.indexOf(QLatin1Char('\n'), at);
            if (end < 0)
                return false;
            // 28 is the length of the text searched for above. With the match at 100 and the
            // newline at 150, the address is the 22 characters from 128 on.
            endpoint = output.mid(at + 28, end - at - 28).trimmed();
            return true;
        },
        60000);
    if (!listening) {
        std::fprintf(stderr, "FAIL: the browser did not start its WebDriver BiDi endpoint\n%s\n", qPrintable(output));
        firefox.kill();
        // Waits for the killed process to go before the profile directory is removed.
        firefox.waitForFinished(5000);
        return 1;
    }

    QWebSocket socket;
    // Attached before the socket opens, so no message can arrive without a handler.
    BiDi bidi(socket);
    socket.open(QUrl(endpoint + QStringLiteral("/session")));
    check(waitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 30000),
          QStringLiteral("no WebDriver BiDi connection to ") + endpoint);

    // Without a connection each command would only run into its 30 second limit, so the block is
    // skipped and control falls through to the shutdown below.
    if (g_failures == 0) {
        bidi.send(QStringLiteral("session.new"), {{QStringLiteral("capabilities"), QJsonObject{}}});
        // Has to come before the navigation: requests sent before the subscription are not
        // reported, and the check on them at the end would pass without having seen the page load.
        bidi.send(QStringLiteral("session.subscribe"),
                  {{QStringLiteral("events"), QJsonArray{QStringLiteral("network.beforeRequestSent")}}});
        const QJsonArray contexts = bidi.send(QStringLiteral("browsingContext.getTree"), {})
                                        .value(QStringLiteral("contexts")).toArray();
        const QString context = contexts.first().toObject().value(QStringLiteral("context")).toString();
        // With "complete" the reply comes only after the page has loaded, so the scripts below see
        // the finished document.
        bidi.send(QStringLiteral("browsingContext.navigate"),
                  {{QStringLiteral("context"), context},
                   {QStringLiteral("url"), QUrl::fromLocalFile(page).toString()},
                   {QStringLiteral("wait"), QStringLiteral("complete")}});

        const QJsonObject facts = QJsonDocument::fromJson(bidi.evaluate(context, QString::fromUtf8(kPageChecks)).toUtf8()).object();
        const int sections = facts.value(QStringLiteral("sections")).toInt();
        // An exact count, to be changed together with the guide. It also catches an empty answer:
        // then sections and tocLinks are both 0 and the lists are empty, so the comparisons up to
        // the language check would pass.
        check(sections == 83, QStringLiteral("sections rendered: %1").arg(sections));
        check(facts.value(QStringLiteral("tocLinks")).toInt() == sections, QStringLiteral("the table of contents does not list every section"));
        check(facts.value(QStringLiteral("unrendered")).toArray().isEmpty(),
              QStringLiteral("sections without a visible heading: ") + QString::fromUtf8(QJsonDocument(facts.value(QStringLiteral("unrendered")).toArray()).toJson(QJsonDocument::Compact)));
        check(facts.value(QStringLiteral("unresolved")).toArray().isEmpty(),
              QStringLiteral("internal links without a target: ") + QString::fromUtf8(QJsonDocument(facts.value(QStringLiteral("unresolved")).toArray()).toJson(QJsonDocument::Compact)));
        check(facts.value(QStringLiteral("external")).toArray().isEmpty(),
              QStringLiteral("elements that load something: ") + QString::fromUtf8(QJsonDocument(facts.value(QStringLiteral("external")).toArray()).toJson(QJsonDocument::Compact)));
        // The page's own load is a navigation entry, not a resource entry, so the list is empty
        // for a self-contained page.
        check(facts.value(QStringLiteral("resources")).toArray().isEmpty(),
              QStringLiteral("resources fetched by the page: ") + QString::fromUtf8(QJsonDocument(facts.value(QStringLiteral("resources")).toArray()).toJson(QJsonDocument::Compact)));
        check(facts.value(QStringLiteral("lang")).toString() == QStringLiteral("ja"), QStringLiteral("page language"));
        check(facts.value(QStringLiteral("title")).toString() == QStringLiteral("Veskaro（Linux版）の使い方"), QStringLiteral("page title"));

        // A link that misses uses up 120 turns of at least 16 ms, about 1.9 seconds, and all links
        // together share the 30 seconds of one send().
        const QJsonArray missed = QJsonDocument::fromJson(bidi.evaluate(context, QString::fromUtf8(kFollowLinks)).toUtf8()).array();
        check(missed.isEmpty() && sections > 0,
              QStringLiteral("links that did not bring their section into view: ") + QString::fromUtf8(QJsonDocument(missed).toJson(QJsonDocument::Compact)));

        // Every request the browser recorded for the tab stays on this machine.
        for (const QJsonObject& event : bidi.events) {
            const QJsonObject params = event.value(QStringLiteral("params")).toObject();
            const QString url = params.value(QStringLiteral("request")).toObject().value(QStringLiteral("url")).toString();
            // The browser's own data:, resource: and chrome: loads never leave the machine.
            const QString scheme = QUrl(url).scheme();
            // A list of what is allowed: any other scheme fails, including http to this machine
            // and the empty scheme of an event without a URL.
            const bool local = scheme == QStringLiteral("file") || scheme == QStringLiteral("data")
                || scheme == QStringLiteral("about") || scheme == QStringLiteral("resource")
                || scheme == QStringLiteral("chrome") || scheme == QStringLiteral("blob");
            check(local, QStringLiteral("network request from the page: ") + url.left(120));
        }

        const QString dir = qEnvironmentVariable("VESKARO_SCREENSHOT_DIR");
        if (!dir.isEmpty()) {
            // Following the links left the page scrolled down; the picture should show its top.
            bidi.evaluate(context, QStringLiteral("String(window.scrollTo(0, 0))"));
            const QByteArray png = QByteArray::fromBase64(
                bidi.send(QStringLiteral("browsingContext.captureScreenshot"), {{QStringLiteral("context"), context}})
                    .value(QStringLiteral("data")).toString().toLatin1());
            QDir().mkpath(dir);
            QFile shot(dir + QStringLiteral("/web-guide.png"));
            if (shot.open(QIODevice::WriteOnly))
                shot.write(png);
        }
        // Ends the session while the socket is still open, ahead of the browser's shutdown.
        bidi.send(QStringLiteral("session.end"), {});
    }

    socket.close();
    firefox.terminate();
    // A browser that ignores the polite request for 10 seconds is killed, so that none outlives
    // the test or its profile.
    if (!firefox.waitForFinished(10000)) {
        firefox.kill();
        firefox.waitForFinished(5000);
    }
    if (g_failures == 0)
        std::printf("the web guide renders in %s, its links resolve, nothing is fetched\n", qPrintable(browser));
    return g_failures == 0 ? 0 : 1;
}
