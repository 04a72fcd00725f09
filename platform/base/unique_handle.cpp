/*
 * Close calls of the traits that need no other platform area.
 */
#include "platform/base/unique_handle.h"

#include <unistd.h>

namespace platform {

void FdTraits::close(int fd)
{
    ::close(fd);
}

} // namespace platform
