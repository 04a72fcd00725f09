/*
 * One RAII owner for every handle-like value (fds, HANDLEs, HKEYs, modules, BSTRs): a move-only
 * wrapper parametrised by traits that name the invalid values and the close call.
 *
 *   struct FdTraits {
 *       static int invalid() { return -1; }
 *       static bool isValid(int fd) { return fd >= 0; }
 *       static void close(int fd) { ::close(fd); }
 *   };
 *   using UniqueFd = UniqueHandle<int, FdTraits>;
 */
#pragma once

#include <utility>

#include "platform/base/wintypes.h"

namespace platform {

template<typename T, typename Traits> class UniqueHandle
{
public:
    UniqueHandle() : value_(Traits::invalid()) { }
    explicit UniqueHandle(T value) : value_(value) { }
    ~UniqueHandle() { reset(); }

    UniqueHandle(const UniqueHandle &) = delete;
    UniqueHandle &operator=(const UniqueHandle &) = delete;
    UniqueHandle(UniqueHandle &&other) noexcept : value_(other.release()) { }
    UniqueHandle &operator=(UniqueHandle &&other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }

    T get() const { return value_; }
    bool isValid() const { return Traits::isValid(value_); }
    explicit operator bool() const { return isValid(); }

    [[nodiscard]] T release() { return std::exchange(value_, Traits::invalid()); }

    void reset(T value = Traits::invalid())
    {
        T old = std::exchange(value_, value);
        if (Traits::isValid(old))
            Traits::close(old);
    }

private:
    T value_;
};

struct PLATFORM_API FdTraits {
    static int invalid() { return -1; }
    static bool isValid(int fd) { return fd >= 0; }
    static void close(int fd);
};
using UniqueFd = UniqueHandle<int, FdTraits>;

} // namespace platform
