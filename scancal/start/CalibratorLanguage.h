/*
 * The calibration tool's language: the system locale's language when the scanner supports it,
 * else English; Chinese as "tw" or "cn".
 *
 * Thread-safe.
 */
#pragma once

#include <QString>

namespace scancal {

/* The language for the locale name ("de_DE") and the scanner's supported-language letters
 * ("EFG"); empty letters put no condition on the locale's language. */
QString CalibratorLanguage(const QString &localeName, const QString &letters);

} // namespace scancal
