/*
 * FuzzInput: reads fields off a fuzzer's input, answering zeros once it is used up, so a
 * target never reads past the bytes it was given.
 */
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class FuzzInput
{
public:
    FuzzInput(const uint8_t *data, size_t size) : data_(data), size_(size) { }
    bool empty() const { return at_ >= size_; }
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint32_t u16() { return uint32_t(byte()) << 8 | byte(); }
    uint32_t u32() { return u16() << 16 | u16(); }
    std::vector<uint8_t> bytes(size_t n)
    {
        n = take(n);
        std::vector<uint8_t> out(data_ + at_, data_ + at_ + n);
        at_ += n;
        return out;
    }
    std::string text(size_t n)
    {
        n = take(n);
        std::string out(reinterpret_cast<const char *>(data_ + at_), n);
        at_ += n;
        return out;
    }

private:
    size_t take(size_t n) const { return std::min(n, size_ - std::min(at_, size_)); }

    const uint8_t *data_;
    size_t size_;
    size_t at_ = 0;
};
