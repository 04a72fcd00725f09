/*
 * The calibration tool's translation catalogues, compiled into its resources: the toolkit's
 * (none for English, which keeps the toolkit's own texts) and the tool's own, per language.
 *
 * Thread rule: the GUI thread, with the application object in place.
 */
#pragma once

class QString;
class QTranslator;

namespace scancal {

/* Loads the language's two catalogues into the translators and installs each that loaded.
 * The translators stay the caller's; destroying one takes it out again. */
void InstallCatalogues(const QString &language, QTranslator &toolkit, QTranslator &tool);

} // namespace scancal
