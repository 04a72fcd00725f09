/*
 * The driver library's utilities.
 */
#include "scanlld/lld/LLDUtilities.h"

#include "platform/text/codepage.h"

std::string ToNarrow(const std::u16string &text)
{
    if (text.empty())
        return {};
    int length = static_cast<int>(text.size());
    // The first call only measures; passing the length means no terminator is counted or written.
    int needed
        = WideCharToMultiByte(CP_THREAD_ACP, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0)
        return {};
    std::string narrow(static_cast<size_t>(needed), '\0');
    // The second call fills the sized string; a failure here leaves NULs in the result.
    WideCharToMultiByte(CP_THREAD_ACP, 0, text.data(), length, narrow.data(), needed, nullptr,
                        nullptr);
    return narrow;
}

void LeaveScopedLock(std::unique_lock<std::recursive_mutex> &guard)
{
    // The check avoids unlocking a guard that holds nothing, which std::unique_lock reports as an
    // error.
    if (guard.owns_lock())
        guard.unlock();
}
