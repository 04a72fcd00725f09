/*
 * XmlReload: loading a client text into the document that the store's last load parsed, by
 * writing the element texts that changed instead of parsing. The service loads a small
 * document per piece of a scan whose markup is that of the last piece's, with a few other
 * numbers; the parse and the free of the old tree were most of that step's cost.
 *
 * Decisions: a reload is done only where its tree is the one a parse gives: the document is
 * the one parsed (or reloaded) last, unedited since (its edit count) and not recording, nothing
 * but the store holds it, and the new text has the parsed text's markup with other plain
 * element texts only (XmlSameMarkup). Each such text is checked to be its element's one text
 * node before any is written.
 *
 * Thread rule: used by the thread of its store.
 */
#pragma once

#ifndef FOUNDATION_XMLSTORE_BUILDING
#error "foundation/xmlstore/XmlReload.h is internal to the XML store"
#endif

#include <cstdint>
#include <memory>
#include <string>

namespace foundation::xmlstore {

class XmlDocument;

class XmlReload
{
public:
    /* Takes source as the client text (UTF-8) that document was just parsed from. */
    void parsed(const std::shared_ptr<XmlDocument> &document, std::string source);
    /* Drops the parsed text. */
    void forget();
    /* Writes the changed element texts of source into document and takes source over when
     * the rules above allow it; false, with document and source untouched, otherwise. */
    bool reload(const std::shared_ptr<XmlDocument> &document, std::string &source);
    /* How many reloads were done in place. */
    uint64_t count() const { return count_; }

private:
    std::weak_ptr<XmlDocument> document_;
    uint64_t edits_ = 0;
    std::string source_;
    uint64_t count_ = 0;
};

} // namespace foundation::xmlstore
