// SPDX-License-Identifier: MIT
#include "ui/common/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace veskaro {

// Tries the bundled Japanese catalogue first, then the qtbase one alone, and installs the one that
// loads. The application owns the translator, which must stay alive for as long as texts are
// looked up.
bool installQtJapaneseTranslations(QCoreApplication& app)
{
    // "qt_ja" bundles qtbase and the other modules' catalogues.
    auto* translator = new QTranslator(&app);
    const QLocale japanese(QLocale::Japanese, QLocale::Japan);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(japanese, QStringLiteral("qt"), QStringLiteral("_"), folder)
        && !translator->load(japanese, QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
        // Otherwise the unused translator would stay with the application until exit.
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

} // namespace veskaro
