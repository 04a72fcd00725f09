/*
 * Parses a HAL reply once in Load and remembers whether that worked; Text and Int read only from a
 * loaded reply and otherwise give nullopt or the caller's default.
 */
#include "scancal/hal/ReplyDocument.h"

#include <string>

#include "scancal/hal/WideText.h"

namespace scancal {

bool ReplyDocument::Load(BSTR strReply)
{
    loaded_ = strReply && store_.Initialize() && store_.LoadXML(strReply) && store_.MoveToRoot();
    return loaded_;
}

std::optional<QString> ReplyDocument::Text(const WCHAR *xpath)
{
    std::u16string text;
    if (!loaded_ || !store_.GetTextAt(xpath, text))
        return std::nullopt;
    return toQString(text);
}

int ReplyDocument::Int(const WCHAR *xpath, int defaultValue)
{
    return loaded_ ? store_.GetIntAt(xpath, defaultValue) : defaultValue;
}

} // namespace scancal
