/*
 * The consumer's log: a line per event seen, its full name in UTF-8, appended to a file (or
 * written to stdout), each line whole in one write so that consumers of several scanners
 * may share a file.
 */
#pragma once

#include <filesystem>
#include <string>

#include "platform/base/unique_handle.h"

namespace buttonconsumer {

class ButtonEventLog
{
public:
    /* "-" is stdout. */
    explicit ButtonEventLog(const std::filesystem::path &file);

    bool isOpen() const { return fd_ >= 0; }
    /* False when the line could not be written whole. */
    bool write(const std::u16string &eventName);

private:
    platform::UniqueFd owned_;
    int fd_ = -1;
};

/* Where the log goes without a --log: Log/ButtonEvents.log of the world. */
std::filesystem::path defaultButtonEventLog();

} // namespace buttonconsumer
