/*
 * MetaDataCache: what the metadata documents of one job share, kept so that a piece costs no
 * template parse, no settings serialise and parse and no lookup in the settings: per document
 * source and side, the prepared template with what the settings added to it, the parsed
 * current settings document, and what pieces take from it, read once.
 *
 * Decisions:
 * - An entry is made only once both documents loaded and the template was prepared, so a
 *   failure is met (and logged) again by the next piece; a value read from the current
 *   document is kept only once it was read whole, for the same reason.
 *
 * Ownership: a member of the driver object, which invalidates it when the settings are made
 * from the scanner's records and when the current settings are set or reset: nothing else
 * changes what an entry holds, so jobs share it (a parse of both documents per job cost more
 * than the job's pieces). Thread rule: the driver object's (one call at a time).
 */
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/xmlstore/MSXML6StoreBSTR.h"

#include "scanlld/driver/ResultTemplate.h"

class MetaDataCache
{
public:
    /* What a piece takes from the Format and the frame of a set stream; texts as markup. */
    struct FormatValues {
        std::u16string pixels;
        /* None for a single channel: the template's text stays. */
        std::optional<std::u16string> interleave;
        long long alignment = 0;
        std::u16string lineOrder, pixelOrder, pixelGender, bitOrder;
        long long bitsPerPixel = 0;
        long long frameLeft = 0, frameTop = 0;
    };
    /* The IDs of one side's set stream and what its Format gives. */
    struct StreamValues {
        std::u16string documentSource, imageSource, stream;
        FormatValues format;
    };
    /* The interleaved form's: the document source, the IDs of both sides' image sources and
     * streams, and the front stream's Format. */
    struct InterleavedValues {
        std::u16string documentSource;
        std::u16string frontImageSource, backImageSource, frontStream, backStream;
        FormatValues format;
    };

    struct Entry {
        std::u16string documentSourceID;
        std::u16string side;
        std::unique_ptr<ResultTemplate> result;
        MSXML6StoreBSTR current;
        /* Per side text of the piece (Front, Back). */
        std::optional<StreamValues> streams[2];
        std::optional<InterleavedValues> interleaved;
        std::optional<bool> gammaApplied;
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
