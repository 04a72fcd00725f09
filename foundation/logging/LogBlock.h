/*
 * The logging block: the state and the fifteen operations that every logging class carries,
 * and the caller-side macros of the calling convention.
 *
 * A class declares the block with DECLARE_LOG_BLOCK(u"FeatureName") in its body. The macro
 * declares the fifteen virtual operations (in their fixed order, with their fixed signatures)
 * and a sixteenth, GetLogBlock(), and one LogBlock member holding the state; every operation
 * forwards to that member, so the logic exists once, in LogBlock. A class deriving from another
 * logging class declares the block again with its own literal: its operations override all of
 * the base's, so code of the base class logs through the most derived block, under the most
 * derived name. GetLogBlock() gives that block to the tracing macros.
 *
 * Calling convention: the block's log operations test no level. The macros LOG_ERROR ...
 * LOG_DATA_FILE_XML test the channel's word against the entry's level, then ask for a sink, and
 * only then evaluate their arguments and call the operation.
 *
 * Decisions:
 * - A block may be used by several threads at once. Its first initialization is serialized by
 *   the block's own mutex and published by the initialized flag; the names, once set, are
 *   never rewritten (they always come from the same literal), so a reader never sees them
 *   change. GetFeatureName() answers an empty name until the block has initialized.
 * - Every log operation takes its own reference to the sink for the call (see
 *   CLogInterface.h); GetLogObject() answers a plain pointer that is only good for testing
 *   whether a sink runs.
 * - Dump files are written as UTF-8 with CR LF line ends, mode 0600 (as every file of a
 *   world), created exclusively (O_CREAT|O_EXCL|O_NOFOLLOW): an existing name or a symbolic
 *   link is never opened, and the dump is skipped as a file that can't be opened (its number
 *   stays used).
 * - The dump folder is GetDataFolderPath's (creation off): the real Linux path with '/'
 *   separators, so the path logged in "LARGE FILE" lines is the real file's path.
 */
#pragma once

#include <atomic>
#include <cstdarg>
#include <memory>
#include <mutex>
#include <string>

#include "platform/base/wintypes.h"

#include "interfaces/diag/LogEntryClass.h"

#include "foundation/logging/CLogInterface.h"

/*
 * The state of one object's logging block and the block's algorithms. Owned by the object that
 * declares the block (one member per declaring class). Thread-safe: any thread may log
 * through it; initialization and dumps are serialized by the block's mutex.
 */
class LogBlock
{
public:
    enum class Channel { Feature, Data };

    explicit LogBlock(const WCHAR *featureLiteral);
    LogBlock(const LogBlock &) = delete;
    LogBlock &operator=(const LogBlock &) = delete;

    void setLogObject(CLogInterfacePtr *holder);
    /* One entry: format, take a sink, stamp and hand it over. operationName is used in the
     * debugger line when anything inside fails. */
    void logFormatted(LogEntryClass level, Channel channel, const WCHAR *operationName,
                      const WCHAR *format, va_list args);
    void logLargeFile(const WCHAR *name, const WCHAR *text, const WCHAR *extension,
                      LogEntryClass level);

    DWORD featureFlag();
    DWORD dataFlag() const;
    CLogInterface *logObject();
    /* A reference to the sink, initializing the block first; empty while no sink runs. */
    std::shared_ptr<CLogInterface> acquireSink();
    const std::u16string &featureName() const;
    const std::u16string &dataFeatureName() const;
    /* The cached word pointers; null until the block has fetched them. */
    const DWORD *featureWord() const { return featureWord_.load(std::memory_order_acquire); }
    const DWORD *dataWord() const { return dataWord_.load(std::memory_order_acquire); }

private:
    void initialize(CLogInterface &sink);
    void logDumpLine(LogEntryClass level, Channel channel, const WCHAR *format, ...);

    /* The block's state, in its documented order. */
    std::atomic<CLogInterfacePtr *> holder_;
    DWORD defaultWord_ = 0;
    std::atomic<DWORD *> featureWord_ {nullptr};
    std::atomic<DWORD *> dataWord_ {nullptr};
    std::u16string featureName_;
    std::u16string dataFeatureName_;
    int dumpCounter_ = 0;
    std::u16string dumpPrefix_;
    bool dumpsEnabled_ = false;
    std::atomic<bool> initialized_ {false};

    const WCHAR *const featureLiteral_;
    std::atomic<bool> named_ {false}; /* the names are set (once, never rewritten) */
    std::mutex mutex_; /* guards initialization and the dump state */
};

#define LOG_BLOCK_FORMAT_OPERATION_(operation, name, level, channel)                               \
    virtual void operation(const WCHAR *format, ...) const                                         \
    {                                                                                              \
        va_list args;                                                                              \
        va_start(args, format);                                                                    \
        logBlock_.logFormatted(level, LogBlock::Channel::channel, name, format, args);             \
        va_end(args);                                                                              \
    }

/* A class below another that declares the block declares it again and so overrides its
 * operations; the one macro serves both, so clang's check that overrides are marked is left
 * out for them. */
#if defined(__clang__)
#define LOG_BLOCK_OVERRIDES_BEGIN_                                                                 \
    _Pragma("clang diagnostic push")                                                               \
        _Pragma("clang diagnostic ignored \"-Winconsistent-missing-override\"")
#define LOG_BLOCK_OVERRIDES_END_ _Pragma("clang diagnostic pop")
#else
#define LOG_BLOCK_OVERRIDES_BEGIN_
#define LOG_BLOCK_OVERRIDES_END_
#endif

/* Declares the block in a class body. Leaves the access private. */
#define DECLARE_LOG_BLOCK(featureLiteral)                                                          \
public:                                                                                            \
    LOG_BLOCK_OVERRIDES_BEGIN_                                                                     \
    virtual void SetLogObject2(CLogInterfacePtr *pLogInterfacePtr)                                 \
    {                                                                                              \
        logBlock_.setLogObject(pLogInterfacePtr);                                                  \
    }                                                                                              \
    LOG_BLOCK_FORMAT_OPERATION_(_LogFmtError, u"_LogFmtError", LOG_ENTRY_ERROR, Feature)           \
    LOG_BLOCK_FORMAT_OPERATION_(_LogFmtWarn, u"_LogFmtWarn", LOG_ENTRY_WARNING, Feature)           \
    LOG_BLOCK_FORMAT_OPERATION_(_LogFmtInfo, u"_LogFmtInfo", LOG_ENTRY_INFO, Feature)              \
    LOG_BLOCK_FORMAT_OPERATION_(_LogDataFmtError, u"_LogDataFmtError", LOG_ENTRY_ERROR, Data)      \
    LOG_BLOCK_FORMAT_OPERATION_(_LogDataFmtWarn, u"_LogDataFmtWarn", LOG_ENTRY_WARNING, Data)      \
    LOG_BLOCK_FORMAT_OPERATION_(_LogDataFmtInfo, u"_LogDataFmtInfo", LOG_ENTRY_INFO, Data)         \
    virtual DWORD _getFeatureFlag() const                                                          \
    {                                                                                              \
        return logBlock_.featureFlag();                                                            \
    }                                                                                              \
    virtual DWORD _getDataFlag() const                                                             \
    {                                                                                              \
        return logBlock_.dataFlag();                                                               \
    }                                                                                              \
    virtual CLogInterface *GetLogObject() const                                                    \
    {                                                                                              \
        return logBlock_.logObject();                                                              \
    }                                                                                              \
    virtual const std::u16string &GetFeatureName() const                                           \
    {                                                                                              \
        return logBlock_.featureName();                                                            \
    }                                                                                              \
    virtual const std::u16string &GetDataFeatureName() const                                       \
    {                                                                                              \
        return logBlock_.dataFeatureName();                                                        \
    }                                                                                              \
    virtual void _LogLargeFile(const WCHAR *name, const WCHAR *text, const WCHAR *extension,       \
                               LogEntryClass level) const                                          \
    {                                                                                              \
        logBlock_.logLargeFile(name, text, extension, level);                                      \
    }                                                                                              \
    virtual void _LogDataFile(const WCHAR *name, const WCHAR *text, LogEntryClass level) const     \
    {                                                                                              \
        logBlock_.logLargeFile(name, text, u"txt", level);                                         \
    }                                                                                              \
    virtual void _LogDataFileXML(const WCHAR *name, const WCHAR *text, LogEntryClass level) const  \
    {                                                                                              \
        logBlock_.logLargeFile(name, text, u"xml", level);                                         \
    }                                                                                              \
    virtual LogBlock &GetLogBlock() const                                                          \
    {                                                                                              \
        return logBlock_;                                                                          \
    }                                                                                              \
    LOG_BLOCK_OVERRIDES_END_                                                                       \
                                                                                                   \
private:                                                                                           \
    mutable LogBlock logBlock_ = LogBlock(featureLiteral)

/* The level test of the calling convention, then the call; arguments are evaluated only when
 * the entry is enabled and a sink runs. Usable in templates (this->). */
#define LOG_BLOCK_CALL_(flag, level, call)                                                         \
    do {                                                                                           \
        if ((this->flag() & (level)) && this->GetLogObject())                                      \
            this->call;                                                                            \
    } while (0)

#define LOG_ERROR(...) LOG_BLOCK_CALL_(_getFeatureFlag, LOG_ENTRY_ERROR, _LogFmtError(__VA_ARGS__))
#define LOG_WARN(...) LOG_BLOCK_CALL_(_getFeatureFlag, LOG_ENTRY_WARNING, _LogFmtWarn(__VA_ARGS__))
#define LOG_INFO(...) LOG_BLOCK_CALL_(_getFeatureFlag, LOG_ENTRY_INFO, _LogFmtInfo(__VA_ARGS__))
#define LOGDATA_ERROR(...)                                                                         \
    LOG_BLOCK_CALL_(_getDataFlag, LOG_ENTRY_ERROR, _LogDataFmtError(__VA_ARGS__))
#define LOGDATA_WARN(...)                                                                          \
    LOG_BLOCK_CALL_(_getDataFlag, LOG_ENTRY_WARNING, _LogDataFmtWarn(__VA_ARGS__))
#define LOGDATA_INFO(...)                                                                          \
    LOG_BLOCK_CALL_(_getDataFlag, LOG_ENTRY_INFO, _LogDataFmtInfo(__VA_ARGS__))
#define LOG_DATA_FILE(name, text, level)                                                           \
    LOG_BLOCK_CALL_(_getDataFlag, level, _LogDataFile(name, text, level))
#define LOG_DATA_FILE_XML(name, text, level)                                                       \
    LOG_BLOCK_CALL_(_getDataFlag, level, _LogDataFileXML(name, text, level))
