#include "scancal/start/CalibratorCatalogues.h"

#include <QCoreApplication>
#include <QString>
#include <QTranslator>

/* The catalogues live in a static library, whose resource initialiser nothing else names. */
static void initCatalogueResources()
{
    Q_INIT_RESOURCE(scancal_translations);
}

namespace scancal {

namespace {

void install(QTranslator &translator, const QString &file)
{
    if (translator.load(file))
        QCoreApplication::installTranslator(&translator);
}

} // namespace

void InstallCatalogues(const QString &language, QTranslator &toolkit, QTranslator &tool)
{
    initCatalogueResources();
    install(toolkit, QStringLiteral(":translations/qt_") + language);
    install(tool, QStringLiteral(":translations/zbrscannercalibrator_") + language);
}

} // namespace scancal
