/*
 * The language rule of the calibration tool.
 */
#include "scancal/start/CalibratorLanguage.h"

#include <QStringList>

namespace scancal {

namespace {

struct LanguageLetters {
    const char *language;
    const char *letters; /* any one of them will do */
};

// Each entry maps a two-letter locale language to the letters of a scanner that supports it;
// Chinese accepts W or C, and a language missing from the table is never supported.
constexpr LanguageLetters kLanguages[] = {
    {"pt", "B"}, {"ru", "R"}, {"en", "E"},  {"fr", "F"}, {"it", "I"},
    {"de", "G"}, {"es", "S"}, {"zh", "WC"}, {"ko", "K"}, {"tr", "T"},
};

// Only the first entry that matches the language is checked; false when no entry matches.
bool supported(const QString &language, const QString &letters)
{
    for (const LanguageLetters &entry : kLanguages) {
        if (language != QLatin1String(entry.language))
            continue;
        for (const char *letter = entry.letters; *letter; ++letter)
            if (letters.contains(QLatin1Char(*letter)))
                return true;
        return false;
    }
    return false;
}

} // namespace

// For example, zh_TW with EW: zh is supported through W, the locale is traditional and W is
// present, so the result is tw; with EC it is cn. Empty letters skip the check, so ja_JP gives ja
// and zh_TW gives cn.
QString CalibratorLanguage(const QString &localeName, const QString &letters)
{
    QString language = localeName.left(2);
    if (!letters.isEmpty() && !supported(language, letters))
        language = QStringLiteral("en");
    if (language == QLatin1String("zh")) {
        const bool traditional = QStringList {QStringLiteral("zh_TW"), QStringLiteral("zh_MO"),
                                              QStringLiteral("zh_HK")}
                                     .contains(localeName);
        language = traditional && letters.contains(QLatin1Char('W')) ? QStringLiteral("tw")
                                                                     : QStringLiteral("cn");
    }
    return language;
}

} // namespace scancal
