/*
 * The language rule. Only the shipped letters keep every language as read, even one
 * without catalogues (it then finds none); any other set narrows the choice to its own.
 */
#include "scanpanel/i18n/CatalogueLanguage.h"

#include <QStringList>

namespace scanpanel {

namespace {

/* The letters that offer a language; "zh" is offered by either Chinese. */
QString lettersOf(const QString &language)
{
    static const QList<QPair<QString, QString>> table = {
        {"pt", "B"}, {"ru", "R"}, {"en", "E"},  {"fr", "F"}, {"it", "I"},
        {"de", "G"}, {"es", "S"}, {"zh", "WC"}, {"ko", "K"}, {"tr", "T"},
    };
    for (const auto &[name, letters] : table) {
        if (name == language)
            return letters;
    }
    return {};
}

bool offered(const QString &language, const QString &letters)
{
    const QString needed = lettersOf(language);
    for (const QChar letter : needed) {
        if (letters.contains(letter))
            return true;
    }
    return false;
}

} // namespace

QString catalogueLanguage(const QString &localeName, const QString &letters)
{
    QString language = localeName.left(2);
    if (letters != QString::fromUtf16(kLanguageLetters) && !offered(language, letters))
        return QStringLiteral("en");
    if (language == QLatin1String("zh")) {
        static const QStringList traditional = {"zh_TW", "zh_MO", "zh_HK"};
        return traditional.contains(localeName) ? QStringLiteral("tw") : QStringLiteral("cn");
    }
    return language;
}

} // namespace scanpanel
