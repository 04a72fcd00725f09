/*
 * A test that installs the panel's catalogues for the locale it names; they are removed, and
 * the system's locale is back, when the test ends.
 */
#pragma once

#include <QString>

#include <gtest/gtest.h>

#include "scanpanel/i18n/PanelCatalogues.h"

namespace scanpanel {

class CataloguesTest : public testing::Test
{
protected:
    void prepareFor(const QString &localeName)
    {
        catalogues.setLocaleNameProvider([localeName] { return localeName; });
        catalogues.prepare();
    }

    void TearDown() override
    {
        catalogues.remove();
        catalogues.setLocaleNameProvider({});
    }

    PanelCatalogues &catalogues = PanelCatalogues::instance();
};

} // namespace scanpanel
