// SPDX-License-Identifier: MIT
// The help build tool: reads the guide's markdown sources and writes the
// compiled-in table and the web guide into the repository. A file is written
// (atomically) only when its contents change, so an unchanged guide does not
// trigger a rebuild. With --check it writes nothing and fails when a committed
// output is not what the sources give.
#include <cstdio>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

#include "helpkit/help_library.h"
#include "helpkit/help_outputs.h"

using namespace veskaro;

namespace {

void report(const QString& text) { std::fprintf(stderr, "%s\n", qPrintable(text)); }

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Builds the compiled-in help and the web guide from docs/help."));
    parser.addHelpOption();
    const QCommandLineOption rootOption(QStringLiteral("root"), QStringLiteral("Repository root."),
                                       QStringLiteral("dir"), QStringLiteral(VESKARO_SOURCE_ROOT));
    const QCommandLineOption checkOption(QStringLiteral("check"),
                                         QStringLiteral("Write nothing; fail when an output is stale."));
    const QCommandLineOption urlOption(QStringLiteral("product-url"), QStringLiteral("Product page (https)."),
                                       QStringLiteral("url"), QStringLiteral(VESKARO_PRODUCT_URL));
    const QCommandLineOption mailOption(QStringLiteral("support-email"), QStringLiteral("Support address."),
                                        QStringLiteral("address"), QStringLiteral(VESKARO_SUPPORT_EMAIL));
    parser.addOptions({rootOption, checkOption, urlOption, mailOption});
    parser.process(app);

    const HelpOutputs::Contact contact{parser.value(urlOption), parser.value(mailOption)};
    if (!contact.productPageUrl.startsWith(QStringLiteral("https://"))) {
        report(QStringLiteral("help-build: the product page must be an https address"));
        return 2;
    }
    const QDir root(parser.value(rootOption));
    const auto sections = HelpLibrary::loadDesktop(root.path());
    if (!sections) {
        report(sections.error().description());
        return 2;
    }

    const bool check = parser.isSet(checkOption);
    const auto differing = HelpOutputs::sync(root.path(), HelpOutputs::artifacts(sections.value(), contact),
                                              check ? HelpOutputs::SyncMode::Check : HelpOutputs::SyncMode::Write);
    if (!differing) {
        report(differing.error());
        return 2;
    }
    for (const QString& path : differing.value()) {
        if (check)
            report(path + QStringLiteral(" is out of date: run cmake --build build --target help-build-update"));
        else
            std::printf("wrote %s\n", qPrintable(path));
    }
    return check && !differing->isEmpty() ? 1 : 0;
}
