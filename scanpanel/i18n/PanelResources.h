/*
 * The panel's two compiled-in resource collections: A (pictures, font, the page's own
 * catalogues) for the library's whole life, B (the driver pages' and Qt's catalogues)
 * registered and unregistered with the translators.
 */
#pragma once

namespace scanpanel {

void registerPictures();
void registerCatalogues();
void unregisterCatalogues();

} // namespace scanpanel
