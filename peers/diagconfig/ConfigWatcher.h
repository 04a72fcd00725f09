/*
 * ConfigWatcher: calls back when a file is written, replaced or removed, watching its folder
 * with inotify on a thread of its own.
 *
 * Decisions: the folder is created when missing. Events for other names are ignored; a burst
 * of events (an editor's write, then rename) becomes one call once 50 ms pass without
 * another. When inotify cannot be set up, the failure is logged and no call ever comes.
 *
 * Owns its thread: the constructor starts it, the destructor stops and joins it (the callback
 * must not destroy the watcher). The callback runs on the watcher's thread.
 */
#pragma once

#include <filesystem>
#include <functional>
#include <thread>

#include "platform/base/unique_handle.h"

class ConfigWatcher
{
public:
    ConfigWatcher(const std::filesystem::path &file, std::function<void()> onChange);
    ~ConfigWatcher();
    ConfigWatcher(const ConfigWatcher &) = delete;
    ConfigWatcher &operator=(const ConfigWatcher &) = delete;

private:
    void run();

    const std::string name_;
    std::function<void()> onChange_;
    platform::UniqueFd inotify_;
    platform::UniqueFd stop_; /* an eventfd the destructor signals */
    std::thread thread_;
};
