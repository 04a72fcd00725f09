/*
 * A HAL reply document as CHALWrapper reads it: element texts by XPath.
 *
 * Thread rule: one thread at a time.
 */
#pragma once

#include <QString>
#include <optional>

#include "platform/oleaut/bstr.h"

#include "foundation/xmlstore/MSXML6StoreSTL.h"

namespace scancal {

class ReplyDocument
{
public:
    /* False, with nothing to read, for a null or malformed reply. */
    bool Load(BSTR strReply);
    /* The text of the first node the path selects; nullopt when it selects none. */
    std::optional<QString> Text(const WCHAR *xpath);
    /* The integer text of the first node the path selects, else the default. */
    int Int(const WCHAR *xpath, int defaultValue);

private:
    MSXML6StoreSTL store_;
    bool loaded_ = false;
};

} // namespace scancal
