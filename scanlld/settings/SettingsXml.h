/*
 * Small reads and writes over an XML store that the settings' rules share: texts as wide
 * strings, selections and loads by wide-string paths, attribute tests. Internal to the
 * settings.
 *
 * Decisions: a loaded document's cursor is put on its document element (a comment may come
 * before it), so absolute and relative selections both start there.
 *
 * Thread rule: that of the store.
 */
#pragma once

#include <string>

#include "platform/oleaut/comutil.h"

#include "foundation/xmlstore/MSXML6StoreBSTR.h"

namespace settings {

inline std::u16string Text(const _bstr_t &text)
{
    return text.length() ? std::u16string(static_cast<const WCHAR *>(text), text.length())
                         : std::u16string();
}

/* Loads text and moves to the document element. */
inline bool LoadDocument(MSXML6StoreBSTR &store, const WCHAR *text)
{
    return text && store.LoadXML(text) && store.SelectNode(u"/*");
}

inline bool Select(MSXML6StoreBSTR &store, const std::u16string &xpath)
{
    return store.SelectNode(xpath.c_str());
}

/* The text of the first node the path selects (from the cursor); false when none. */
inline bool TextAt(MSXML6StoreBSTR &store, const std::u16string &xpath, std::u16string &text)
{
    _bstr_t value;
    if (!store.GetTextAt(xpath.c_str(), value))
        return false;
    text = Text(value);
    return true;
}

inline bool HasNode(MSXML6StoreBSTR &store, const std::u16string &xpath)
{
    _bstr_t value;
    return store.GetTextAt(xpath.c_str(), value);
}

inline bool NodeText(MSXML6StoreBSTR &store, std::u16string &text)
{
    _bstr_t value;
    if (!store.GetText(value))
        return false;
    text = Text(value);
    return true;
}

inline bool DocumentText(MSXML6StoreBSTR &store, std::u16string &text)
{
    _bstr_t value;
    if (!store.GetDocumentXML(value))
        return false;
    text = Text(value);
    return true;
}

/* The current node's attribute; false when it has none of that name. */
inline bool Attribute(MSXML6StoreBSTR &store, const WCHAR *name, std::u16string &value)
{
    _bstr_t text;
    if (!store.GetAttribute(name, text))
        return false;
    value = Text(text);
    return true;
}

inline bool AttributeIs(MSXML6StoreBSTR &store, const WCHAR *name, const WCHAR *expected)
{
    _bstr_t value;
    return store.GetAttribute(name, value) && value == expected;
}

/* A new BSTR of the text (null stays null). */
inline BSTR CopyBstr(BSTR text)
{
    return text ? SysAllocStringLen(text, SysStringLen(text)) : nullptr;
}

} // namespace settings
