/*
 * MetaDataCache: what the metadata documents of one job share, kept so that a piece costs no
 * template parse and no settings serialise and parse: per document source and side, the
 * parsed template with what the settings added to it, and the parsed current settings
 * document.
 *
 * Decisions:
 * - An entry is made only once both documents loaded, so a failure is met (and logged) again
 *   by the next piece.
 * - A document built from an entry is edited under a recording of changes and given back
 *   afterwards, so the entry stays as it was loaded; the current document is only read, so
 *   the items a piece selects in it, once found, are kept as cursor contexts.
 *
 * Ownership: a member of the driver object, which invalidates it when the settings are made
 * from the scanner's records and when the current settings are set or reset: nothing else
 * changes what an entry holds, so jobs share it (a parse of both documents per job cost more
 * than the job's pieces). Thread rule: the driver object's (one call at a time).
 */
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/xmlstore/MSXML6StoreBSTR.h"

class MetaDataCache
{
public:
    struct Entry {
        std::u16string documentSourceID;
        std::u16string side;
        /* The template; its cursor rests on the document element. */
        MSXML6StoreBSTR result;
        MSXML6StoreBSTR current;
        /* Items of the current document once selected: the source's item, and the set
         * stream of its front and of its back image source. */
        enum Item { DocumentSource, FrontStream, BackStream, ItemCount };
        XmlStoreContext *items[ItemCount] {};

        Entry() = default;
        Entry(const Entry &) = delete;
        Entry &operator=(const Entry &) = delete;
        ~Entry()
        {
            for (XmlStoreContext *item : items)
                if (item)
                    current.FreeContext(item);
        }
        /* Restores the item's context; false when it was never kept. */
        bool Restore(Item item)
        {
            if (!items[item])
                return false;
            current.RestoreContext(items[item]);
            return true;
        }
        void Keep(Item item) { items[item] = current.SaveContext(); }
    };

    /* The entry of the source and side; null when there is none. */
    Entry *Find(const std::u16string &documentSourceID, const std::u16string &side)
    {
        for (const auto &entry : m_entries)
            if (entry->documentSourceID == documentSourceID && entry->side == side)
                return entry.get();
        return nullptr;
    }
    Entry &Add(std::unique_ptr<Entry> entry) { return *m_entries.emplace_back(std::move(entry)); }
    void Invalidate() { m_entries.clear(); }

private:
    std::vector<std::unique_ptr<Entry>> m_entries;
};
