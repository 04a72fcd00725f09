/*
 * The logging block's algorithms: initialization against the current sink, the formatted
 * entries and the data dumps.
 *
 * The dump file is written with POSIX calls: the platform layer's file calls serve devices
 * only, and the dump needs an exclusive create that refuses links.
 */
#include "foundation/logging/LogBlock.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <iterator>
#include <string>
#include <unistd.h>

#include "platform/base/owner_only.h"
#include "platform/base/unique_handle.h"
#include "platform/kernel/processthreadsapi.h"
#include "platform/text/utf.h"
#include "platform/text/wformat.h"
#include "platform/world/debug_output.h"
#include "platform/world/world.h"

#include "foundation/logging/LogFormat.h"
#include "foundation/util/GetDataFolderPath.h"

namespace {

constexpr size_t kPathBufferSize = 2048;
/* The name answered before initialization; usable during static initialization too. */
const std::u16string &noName()
{
    static const std::u16string name;
    return name;
}

/* The debugger line of a log operation that failed inside; never throws. */
void reportUnhandled(const WCHAR *operationName)
{
    WCHAR line[64];
    if (swprintf_s(line, std::size(line), u"Unhandled exception in %s\n", operationName) >= 0)
        OutputDebugStringW(line);
}

/* Writes the text as UTF-8 with every line feed as CR LF into a new file of that exact name.
 * An existing file or a link is left alone: the dump is skipped. */
void writeDumpFile(const std::u16string &fileName, const WCHAR *text)
{
    if (fileName.empty())
        return;
    std::filesystem::path path = platform::world::fromWindowsPath(fileName);
    const platform::UniqueFd file
        = platform::openOwnerOnly(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW);
    if (!file)
        return;

    std::string narrow = platform::toUtf8(text);
    std::string content;
    content.reserve(narrow.size());
    for (char c : narrow) {
        if (c == '\n')
            content += '\r';
        content += c;
    }
    const char *data = content.data();
    size_t left = content.size();
    while (left > 0) {
        ssize_t written = ::write(file.get(), data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        data += written;
        left -= static_cast<size_t>(written);
    }
}

} // namespace

LogBlock::LogBlock(const WCHAR *featureLiteral)
    : holder_(GetLogInterfacePtr()), featureLiteral_(featureLiteral)
{
}

void LogBlock::setLogObject(CLogInterfacePtr *holder)
{
    holder_.store(holder, std::memory_order_release);
    initialized_.store(false, std::memory_order_release);
}

std::shared_ptr<CLogInterface> LogBlock::acquireSink()
{
    CLogInterfacePtr *holder = holder_.load(std::memory_order_acquire);
    if (!holder || !holder->Peek())
        return nullptr;
    std::shared_ptr<CLogInterface> sink = holder->Get();
    if (sink && !initialized_.load(std::memory_order_acquire))
        initialize(*sink);
    return sink;
}

CLogInterface *LogBlock::logObject()
{
    CLogInterfacePtr *holder = holder_.load(std::memory_order_acquire);
    if (!holder)
        return nullptr;
    if (!initialized_.load(std::memory_order_acquire))
        return acquireSink().get();
    return holder->Peek();
}

void LogBlock::initialize(CLogInterface &sink)
{
    std::lock_guard lock(mutex_);
    if (initialized_.load(std::memory_order_relaxed))
        return;

    if (!named_.load(std::memory_order_relaxed)) {
        featureName_ = featureLiteral_;
        dataFeatureName_ = featureName_ + u".Data";
        named_.store(true, std::memory_order_release);
    }
    featureWord_.store(sink.GetLevel(featureName_), std::memory_order_release);
    dataWord_.store(sink.GetLevel(dataFeatureName_), std::memory_order_release);

    std::u16string folder;
    if (GetDataFolderPath(u"Pelmora", u"Diagnostics\\LOGDATA", folder, false, false)) {
        std::time_t now = std::time(nullptr);
        std::tm utc {};
        gmtime_r(&now, &utc);
        WCHAR prefix[kPathBufferSize];
        if (FormatStringBuf(prefix, kPathBufferSize, u"%s%04d-%02d-%02d %02d.%02d.%02d",
                            folder.c_str(), utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                            utc.tm_hour, utc.tm_min, utc.tm_sec)
            >= 0) {
            dumpPrefix_ = prefix;
            dumpsEnabled_ = true;
        }
    }
    initialized_.store(true, std::memory_order_release);
}

DWORD LogBlock::featureFlag()
{
    if (const DWORD *word = featureWord_.load(std::memory_order_acquire))
        return LevelWordLoad(word);
    if (logObject()) {
        const DWORD *word = featureWord_.load(std::memory_order_acquire);
        if (word && LevelWordLoad(word) != 0)
            return LevelWordLoad(word);
    }
    return defaultWord_;
}

DWORD LogBlock::dataFlag() const
{
    const DWORD *word = dataWord_.load(std::memory_order_acquire);
    return word ? LevelWordLoad(word) : defaultWord_;
}

const std::u16string &LogBlock::featureName() const
{
    return named_.load(std::memory_order_acquire) ? featureName_ : noName();
}

const std::u16string &LogBlock::dataFeatureName() const
{
    return named_.load(std::memory_order_acquire) ? dataFeatureName_ : noName();
}

void LogBlock::logFormatted(LogEntryClass level, Channel channel, const WCHAR *operationName,
                            const WCHAR *format, va_list args)
{
    try {
        std::unique_ptr<WCHAR[]> text = FormatLogBuffer(format, args);
        if (!text)
            return;
        std::shared_ptr<CLogInterface> sink = acquireSink();
        if (!sink)
            return;
        std::u16string timestamp = GetLogTimestamp();
        const std::u16string &name = channel == Channel::Feature ? featureName_ : dataFeatureName_;
        sink->Log(level, GetCurrentProcessId(), GetCurrentThreadId(), timestamp.c_str(),
                  name.c_str(), text.get());
    } catch (...) {
        reportUnhandled(operationName);
    }
}

void LogBlock::logDumpLine(LogEntryClass level, Channel channel, const WCHAR *format, ...)
{
    static constexpr const WCHAR *kFeatureOperations[]
        = {u"_LogFmtError", u"_LogFmtWarn", u"_LogFmtInfo"};
    static constexpr const WCHAR *kDataOperations[]
        = {u"_LogDataFmtError", u"_LogDataFmtWarn", u"_LogDataFmtInfo"};
    int index = level == LOG_ENTRY_ERROR ? 0 : level == LOG_ENTRY_WARNING ? 1 : 2;
    va_list args;
    va_start(args, format);
    logFormatted(level, channel,
                 (channel == Channel::Feature ? kFeatureOperations : kDataOperations)[index],
                 format, args);
    va_end(args);
}

void LogBlock::logLargeFile(const WCHAR *name, const WCHAR *text, const WCHAR *extension,
                            LogEntryClass level)
{
    if (!name || !text || !extension)
        return;
    try {
        std::u16string fileName;
        {
            std::lock_guard lock(mutex_);
            if (!dumpsEnabled_)
                return;
            if (text[0] != 0) {
                int number = dumpCounter_++;
                WCHAR buffer[kPathBufferSize] = {};
                FormatStringBuf(buffer, kPathBufferSize, u"%s-%04d-%s-%s.%s", dumpPrefix_.c_str(),
                                number, featureName_.c_str(), name, extension);
                fileName = buffer;
            }
        }

        if (text[0] != 0)
            writeDumpFile(fileName, text);
        else if ((featureFlag() & LOG_ENTRY_INFO) && logObject())
            logDumpLine(LOG_ENTRY_INFO, Channel::Feature, u"<NULLSTRING>");

        if (level == LOG_ENTRY_ERROR || level == LOG_ENTRY_WARNING || level == LOG_ENTRY_INFO)
            logDumpLine(level, Channel::Data, u"LARGE FILE %s", fileName.c_str());
    } catch (...) {
        reportUnhandled(u"_LogLargeFile");
    }
}
