/*
 * Removal takes out every translator it installed, not only the catalogue collection:
 * a translator left installed would point into unregistered resources (and, in a Qt host,
 * into an unloaded library), and the next preparation would install it a second time.
 */
#include "scanpanel/i18n/PanelCatalogues.h"

#include <QCoreApplication>
#include <QLocale>

#include "scanpanel/i18n/CatalogueLanguage.h"
#include "scanpanel/i18n/PanelResources.h"

namespace scanpanel {

namespace {

QString systemLocaleName()
{
    return QLocale::system().name();
}

} // namespace

PanelCatalogues &PanelCatalogues::instance()
{
    static PanelCatalogues catalogues;
    return catalogues;
}

PanelCatalogues::PanelCatalogues() : localeName_(systemLocaleName)
{
    registerPictures();
}

PanelCatalogues::~PanelCatalogues()
{
    remove();
}

void PanelCatalogues::setLocaleNameProvider(std::function<QString()> provider)
{
    localeName_ = provider ? std::move(provider) : systemLocaleName;
}

void PanelCatalogues::prepare()
{
    if (loaded_)
        return;
    const QString language = catalogueLanguage(localeName_(), QString::fromUtf16(kLanguageLetters));
    install(0, ":translations/scannerqn_" + language);
    install(1, ":flatbed_translations/scannerqn_" + language);
    registerCatalogues();
    install(2, ":translations/zbrdriverconfigui_" + language);
    install(3, ":translations/qt_" + language);
    loaded_ = true;
}

void PanelCatalogues::remove()
{
    loaded_ = false;
    for (std::size_t i = 0; i < translators_.size(); ++i) {
        if (installed_[i])
            QCoreApplication::removeTranslator(&translators_[i]);
        installed_[i] = false;
    }
    unregisterCatalogues();
}

void PanelCatalogues::install(std::size_t index, const QString &file)
{
    if (translators_[index].load(file))
        installed_[index] = QCoreApplication::installTranslator(&translators_[index]);
}

} // namespace scanpanel
