/*
 * The TWAIN presets that the driver settings page offers as the default preset: XML files of
 * the user's in a folder per model, and the profile value that names the choice.
 *
 * Decisions: preset files are the user's own, writable by any program of the user, so they are
 * read as untrusted XML: the XML store's file parse loads no DTD, fetches nothing and expands
 * no entity.
 *
 * Reentrant.
 */
#pragma once

#include <QString>
#include <QStringList>

namespace scanpanel {

/* The profile values of the two fixed choices. */
inline constexpr char16_t kDefaultSettingsProfile[] = u"_";
inline constexpr char16_t kLastUsedSettingsProfile[] = u"@Last@used@";

/* The first generic data location + "/Pelmora/TWAIN/" + model. */
QString presetFolder(const QString &model);

/* Whether the file holds a stream item, the mark of a preset; false when it does not load. */
bool ProfileHasStream(const QString &path);

/* The preset names of the folder's preset files (plain files, not links, whose name does not
 * begin with "LastUsed"): each file name up to its last '.', in the folder's own order. */
QStringList presetNames(const QString &folder);

} // namespace scanpanel
