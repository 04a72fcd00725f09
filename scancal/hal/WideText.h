/*
 * The tool's wide strings as Qt text.
 */
#pragma once

#include <QString>
#include <string>

namespace scancal {

inline QString toQString(const std::u16string &text)
{
    return QString::fromUtf16(text.c_str(), static_cast<int>(text.size()));
}

} // namespace scancal
