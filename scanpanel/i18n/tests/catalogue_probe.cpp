/*
 * Prepares the panel's catalogues from the system locale and prints, one a line, the
 * translations of a text of the page's own catalogue, of the driver pages' and of Qt's.
 */
#include <QCoreApplication>
#include <cstdio>

#include "scanpanel/i18n/PanelCatalogues.h"

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    scanpanel::PanelCatalogues::instance().prepare();
    for (const auto &[context, text] :
         {std::pair {"KPScannerQTModule", "Never"}, std::pair {"Global", "Device settings"},
          std::pair {"QPlatformTheme", "&Yes"}})
        std::printf("%s\n", QCoreApplication::translate(context, text).toUtf8().constData());
    return 0;
}
