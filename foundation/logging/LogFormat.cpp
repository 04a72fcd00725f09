/*
 * The entry time stamp and the formatters of the log paths.
 */
#include "foundation/logging/LogFormat.h"

#include <clocale>
#include <ctime>
#include <new>

#include "platform/text/wformat.h"

std::u16string GetLogTimestamp()
{
    std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char seconds[41];
    size_t length = std::strftime(seconds, sizeof(seconds), "%Y-%m-%d %H:%M:%S", &local);

    /* A separate reading, as the stamp is made of two clocks. */
    timespec clock {};
    clock_gettime(CLOCK_REALTIME, &clock);
    int milliseconds = static_cast<int>(clock.tv_nsec / 1000000);

    std::u16string stamp(seconds, seconds + length);
    stamp += u':';
    stamp += static_cast<char16_t>(u'0' + milliseconds / 100);
    stamp += static_cast<char16_t>(u'0' + milliseconds / 10 % 10);
    stamp += static_cast<char16_t>(u'0' + milliseconds % 10);
    return stamp;
}

std::unique_ptr<WCHAR[]> FormatLogBuffer(const WCHAR *format, va_list args)
{
    if (!format)
        return nullptr;
    va_list counting;
    va_copy(counting, args);
    int count = _vscwprintf(format, counting);
    va_end(counting);
    if (count < 0)
        return nullptr;

    size_t size = static_cast<size_t>(count) + 1;
    std::unique_ptr<WCHAR[]> buffer(new (std::nothrow) WCHAR[size]);
    if (!buffer)
        return nullptr;
    va_list writing;
    va_copy(writing, args);
    int written = vswprintf_s(buffer.get(), size, format, writing);
    va_end(writing);
    if (written < 0)
        return nullptr;
    return buffer;
}

std::u16string FormatLogText(CLogInterface *, const WCHAR *format, ...)
{
    va_list args;
    va_start(args, format);
    std::unique_ptr<WCHAR[]> buffer = FormatLogBuffer(format, args);
    va_end(args);
    return buffer ? std::u16string(buffer.get()) : std::u16string();
}

int FormatStringBuf(WCHAR *buffer, size_t bufferSize, const WCHAR *format, ...)
{
    _locale_t locale = _create_locale(LC_ALL, "C");
    va_list args;
    va_start(args, format);
    int result = _vswprintf_s_l(buffer, bufferSize, format, locale, args);
    va_end(args);
    _free_locale(locale);
    return result;
}
