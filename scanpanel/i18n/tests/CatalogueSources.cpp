/*
 * Reads an English .ts catalogue from the catalogue folder as XML and lists each source text with
 * the context name read most recently before it, keeping file order. A file that cannot be opened
 * gives an empty list. The language list is fixed here rather than read from the catalogues.
 */
#include "scanpanel/i18n/tests/CatalogueSources.h"

#include <QFile>
#include <QXmlStreamReader>

namespace scanpanel::test {

std::vector<CatalogueSource> catalogueSources(const QString &catalogue)
{
    QFile file(QStringLiteral(SCANPANEL_CATALOGUE_DIR "/") + catalogue + "_en.ts");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    std::vector<CatalogueSource> sources;
    QString context;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("name"))
            context = xml.readElementText();
        else if (xml.name() == QLatin1String("source"))
            sources.push_back({context, xml.readElementText()});
    }
    return sources;
}

QStringList catalogueLanguages()
{
    return {"cn", "de", "en", "es", "fr", "it", "ko", "pt", "ru", "tr", "tw"};
}

} // namespace scanpanel::test
