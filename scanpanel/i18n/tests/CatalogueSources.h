/*
 * The source texts of the panel's catalogues, as the English catalogues (which hold no
 * translations) list them: the one list that the other languages and the forms are checked
 * against.
 */
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace scanpanel::test {

struct CatalogueSource {
    QString context;
    QString source;
};

/* The catalogue's messages in file order; catalogue is "scannerqn" or "zbrdriverconfigui". */
std::vector<CatalogueSource> catalogueSources(const QString &catalogue);

/* The languages with catalogues. */
QStringList catalogueLanguages();

} // namespace scanpanel::test
