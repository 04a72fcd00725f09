/*
 * Appending the consumer's lines.
 */
#include "peers/buttonconsumer/ButtonEventLog.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/base/owner_only.h"
#include "platform/text/utf.h"
#include "platform/world/world.h"

namespace buttonconsumer {

ButtonEventLog::ButtonEventLog(const std::filesystem::path &file)
{
    // Nothing is stored in owned_ here, so stdout stays open after the log goes.
    if (file == "-") {
        fd_ = STDOUT_FILENO;
        return;
    }
    // Appending makes each write land at the file's end even when other consumers write to it too.
    owned_ = platform::openOwnerOnly(file, O_WRONLY | O_CREAT | O_APPEND);
    fd_ = owned_.get();
}

bool ButtonEventLog::write(const std::u16string &eventName)
{
    const std::string line = platform::toUtf8(eventName) + "\n";
    // A short write counts as a failure, since the line would then be split.
    return ::write(fd_, line.data(), line.size()) == static_cast<ssize_t>(line.size());
}

std::filesystem::path defaultButtonEventLog()
{
    return platform::world::root() / "Log" / "ButtonEvents.log";
}

} // namespace buttonconsumer
