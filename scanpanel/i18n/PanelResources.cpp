/*
 * Both collections also register themselves when the library loads (rcc's own initialisers);
 * naming them here keeps a static link from dropping them.
 */
#include "scanpanel/i18n/PanelResources.h"

int qInitResources_scanpanel_pictures();
int qInitResources_scanpanel_catalogues();
int qCleanupResources_scanpanel_catalogues();

namespace scanpanel {

void registerPictures()
{
    qInitResources_scanpanel_pictures();
}

void registerCatalogues()
{
    qInitResources_scanpanel_catalogues();
}

void unregisterCatalogues()
{
    qCleanupResources_scanpanel_catalogues();
}

} // namespace scanpanel
