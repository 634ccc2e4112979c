/*
 * Loads Qt's own Polish texts and installs them in the application, which must already exist; if
 * either step fails, the translator is freed.
 */
#include "QtPolish.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

bool installQtPolish()
{
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_pl"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    return true;
}
