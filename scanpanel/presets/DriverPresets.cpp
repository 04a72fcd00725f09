/*
 * The TWAIN presets of the driver settings page.
 */
#include "scanpanel/presets/DriverPresets.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "foundation/xmlstore/MSXML6StoreSTL.h"

namespace scanpanel {

namespace {

/* The stored path, its six blanks included. */
constexpr char16_t kStreamItemPath[]
    = u"/Scanner/DocumentSources/List/Item[@Name=\"DocumentSource\"]      "
      u"/ImageSources/List/Item[@Name=\"ImageSource\"]/Streams/List/Item[@Name=\"Stream\"]";

// Views the string's UTF-16 buffer as char16_t for the XML store; the pointer lives only as long
// as text stays unchanged.
const char16_t *wide(const QString &text)
{
    return reinterpret_cast<const char16_t *>(text.utf16());
}

} // namespace

QString presetFolder(const QString &model)
{
    const QStringList locations
        = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    // With no generic data location the result is the fixed subpath alone, beginning with '/'.
    return (locations.isEmpty() ? QString() : locations.first()) + "/Pelmora/TWAIN/" + model;
}

bool ProfileHasStream(const QString &path)
{
    MSXML6StoreSTL store;
    // True only when the file parses and the stream item path selects a node; a missing or
    // unparsable file gives false.
    return store.LoadFromFile(wide(path)) && store.SelectNode(kStreamItemPath);
}

QStringList presetNames(const QString &folder)
{
    QStringList names;
    const QFileInfoList files
        = QDir(folder).entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Unsorted);
    for (const QFileInfo &file : files) {
        const QString name = file.fileName();
        // The "LastUsed" check is case sensitive; for a name without '.', lastIndexOf gives -1 and
        // left(-1) returns the whole name.
        if (!name.startsWith("LastUsed") && ProfileHasStream(file.filePath()))
            names.append(name.left(name.lastIndexOf('.')));
    }
    return names;
}

} // namespace scanpanel
