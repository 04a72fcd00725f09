/*
 * The panel's translators: the page's own catalogue, the flatbed one, the driver pages'
 * catalogue and Qt's own, installed in that order, so that the last (Qt's) is asked first.
 * Collection B (the driver pages' and Qt's catalogues) is registered while they are loaded.
 *
 * Thread rule: thread-bound to the thread of the Qt application object.
 */
#pragma once

#include <QString>
#include <QTranslator>
#include <array>
#include <functional>

namespace scanpanel {

class PanelCatalogues
{
public:
    /* The process's one. */
    static PanelCatalogues &instance();

    PanelCatalogues(const PanelCatalogues &) = delete;
    PanelCatalogues &operator=(const PanelCatalogues &) = delete;

    /* Unless loaded: picks the language from the locale name, registers collection B and
     * installs every translator whose catalogue exists; then counts as loaded. */
    void prepare();
    /* Removes every translator it installed and unregisters collection B. */
    void remove();
    bool loaded() const { return loaded_; }

    /* The system locale's name by default (QLocale::system().name()); empty restores it. */
    void setLocaleNameProvider(std::function<QString()> provider);

private:
    PanelCatalogues();
    ~PanelCatalogues();

    void install(std::size_t index, const QString &file);

    std::function<QString()> localeName_;
    std::array<QTranslator, 4> translators_;
    std::array<bool, 4> installed_ {};
    bool loaded_ = false;
};

} // namespace scanpanel
