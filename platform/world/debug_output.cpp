/*
 * Debug output fan-out (hook, stderr) and the message box log.
 */
#include "platform/world/debug_output.h"

#include <cstdio>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>

#include "platform/base/lasterror.h"
#include "platform/base/winerror.h"
#include "platform/text/codepage.h"
#include "platform/text/utf.h"
#include "platform/world/environment.h"
#include "platform/world/log_file.h"

namespace {

std::mutex g_hookLock;
std::shared_ptr<const platform::DebugOutputHook> g_hook;

void emit(std::u16string_view text)
{
    std::shared_ptr<const platform::DebugOutputHook> hook;
    {
        std::lock_guard lock(g_hookLock);
        hook = g_hook;
    }
    if (hook)
        (*hook)(text);
    if (platform::world::environmentValue("SCANSTACK_DEBUG_OUTPUT") == "1") {
        const std::string bytes = platform::toUtf8(text);
        if (write(STDERR_FILENO, bytes.data(), bytes.size()) < 0)
            return; /* no stderr: nowhere to say so */
    }
}

/* The buttons of each MB_TYPEMASK value, left to right. */
struct ButtonSet {
    int buttons[3];
    int count;
};
constexpr ButtonSet kButtonSets[] = {
    {{IDOK}, 1},
    {{IDOK, IDCANCEL}, 2},
    {{IDABORT, IDRETRY, IDIGNORE}, 3},
    {{IDYES, IDNO, IDCANCEL}, 3},
    {{IDYES, IDNO}, 2},
    {{IDRETRY, IDCANCEL}, 2},
    {{IDCANCEL, IDTRYAGAIN, IDCONTINUE}, 3},
};

} // namespace

void OutputDebugStringW(LPCWSTR lpOutputString)
{
    if (lpOutputString)
        emit(lpOutputString);
}

void OutputDebugStringA(LPCSTR lpOutputString)
{
    if (!lpOutputString)
        return;
    const int length = MultiByteToWideChar(CP_ACP, 0, lpOutputString, -1, nullptr, 0);
    std::u16string text(length > 0 ? static_cast<size_t>(length) : 0, u'\0');
    if (length > 0 && MultiByteToWideChar(CP_ACP, 0, lpOutputString, -1, text.data(), length) > 0) {
        text.pop_back();
        emit(text);
    }
}

int MessageBoxW(HWND, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType)
{
    const UINT set = uType & MB_TYPEMASK;
    if (set >= std::size(kButtonSets)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const ButtonSet &buttons = kButtonSets[set];
    const int defaultIndex = static_cast<int>((uType & MB_DEFMASK) >> 8);
    const int answer = buttons.buttons[defaultIndex < buttons.count ? defaultIndex : 0];

    const std::u16string_view caption = lpCaption ? lpCaption : u"Error";
    const std::u16string_view text = lpText ? lpText : u"";
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, " type=0x%08X answer=%d", uType, answer);
    platform::world::detail::appendLogEntry("MessageBox.log",
                                            "caption=" + platform::world::detail::quoted(caption)
                                                + " text=" + platform::world::detail::quoted(text)
                                                + numbers);

    std::u16string debugLine = u"[MessageBox] ";
    debugLine += caption;
    debugLine += u": ";
    debugLine += text;
    debugLine += u"\n";
    emit(debugLine);
    return answer;
}

namespace platform {

DebugOutputHook setDebugOutputHook(DebugOutputHook hook)
{
    std::shared_ptr<const DebugOutputHook> replacement;
    if (hook)
        replacement = std::make_shared<const DebugOutputHook>(std::move(hook));
    std::lock_guard lock(g_hookLock);
    std::shared_ptr<const DebugOutputHook> previous = std::exchange(g_hook, std::move(replacement));
    return previous ? *previous : DebugOutputHook();
}

} // namespace platform
