/*
 * A log sink for tests: records every entry, and installs itself as the process's sink for its
 * scope. Header-only so that every test program over the foundation can use it.
 *
 *   auto sink = RecordingLogSink::install();     // GetLogInterfacePtr() holds it
 *   sink->setLevel(u"MSXML6StoreSTL", LOG_ENTRY_ERROR | LOG_ENTRY_INFO);
 *   ... code under test logs ...
 *   EXPECT_EQ(sink->texts(u"MSXML6StoreSTL"), (std::vector<std::u16string>{u"..."}));
 *   sink->uninstall();                           // or leave it: each test is its own process
 *
 * Thread-safe: Log() may be called on any thread.
 */
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "foundation/logging/CLogInterface.h"

struct RecordedLogEntry {
    LogEntryClass level;
    DWORD processId;
    DWORD threadId;
    std::u16string timestamp;
    std::u16string featureName;
    std::u16string text;
};

class RecordingLogSink : public CLogInterface
{
public:
    /* A new sink, set into the process's holder. */
    static std::shared_ptr<RecordingLogSink> install()
    {
        auto sink = std::make_shared<RecordingLogSink>();
        GetLogInterfacePtr()->Set(sink);
        return sink;
    }

    /* Clears the process's holder. */
    static void uninstall() { GetLogInterfacePtr()->Clear(); }

    void Log(LogEntryClass level, DWORD processId, DWORD threadId, const WCHAR *timestamp,
             const WCHAR *featureName, const WCHAR *text) override
    {
        RecordedLogEntry entry {level, processId, threadId, timestamp, featureName, text};
        std::function<void(const RecordedLogEntry &)> hook;
        {
            std::lock_guard lock(mutex_);
            hook = onLog_;
        }
        if (hook)
            hook(entry);
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
    }

    /* Writes the level word of the name (in the process's level map). */
    static void setLevel(const std::u16string &featureName, DWORD level)
    {
        LevelWordStore(LevelMapFind(featureName), level);
    }

    /* Called with each entry before it is recorded, outside the sink's lock; a hook that throws
     * drops the entry, as a failing sink would. */
    void setOnLog(std::function<void(const RecordedLogEntry &)> hook)
    {
        std::lock_guard lock(mutex_);
        onLog_ = std::move(hook);
    }

    std::vector<RecordedLogEntry> entries() const
    {
        std::lock_guard lock(mutex_);
        return entries_;
    }

    /* The texts of the entries under one name, in order. */
    std::vector<std::u16string> texts(const std::u16string &featureName) const
    {
        std::vector<std::u16string> result;
        for (const RecordedLogEntry &entry : entries())
            if (entry.featureName == featureName)
                result.push_back(entry.text);
        return result;
    }

    void clear()
    {
        std::lock_guard lock(mutex_);
        entries_.clear();
    }

private:
    mutable std::mutex mutex_; /* guards entries_ and onLog_ */
    std::vector<RecordedLogEntry> entries_;
    std::function<void(const RecordedLogEntry &)> onLog_;
};
