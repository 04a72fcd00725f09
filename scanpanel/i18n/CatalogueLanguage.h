/*
 * The language of the panel's catalogues, chosen from a locale name ("de_DE") and the
 * letters of the languages on offer (one letter a language).
 */
#pragma once

#include <QString>

namespace scanpanel {

/* The letters as shipped: every language with catalogues. */
inline constexpr char16_t kLanguageLetters[] = u"BREFIGSKCWT";

/* The first two characters of the locale name; Chinese as "tw" (zh_TW, zh_MO, zh_HK) or
 * "cn" (every other Chinese locale). With letters other than kLanguageLetters, a language
 * whose letter is not among them gives "en". */
QString catalogueLanguage(const QString &localeName, const QString &letters);

} // namespace scanpanel
