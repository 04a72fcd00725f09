/*
 * Sets or clears an environment variable for the length of a test, then puts the old value
 * back, so the tests of one program do not leak settings into each other.
 */
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace platform::test {

class ScopedVariable
{
public:
    ScopedVariable(const char *name, const char *value) : name_(name)
    {
        if (const char *old = std::getenv(name))
            old_ = old;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~ScopedVariable() { old_ ? setenv(name_.c_str(), old_->c_str(), 1) : unsetenv(name_.c_str()); }
    ScopedVariable(const ScopedVariable &) = delete;
    ScopedVariable &operator=(const ScopedVariable &) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

} // namespace platform::test
