/*
 * The reference of the read path benchmarks: bytes through a plain Unix stream socket pair,
 * a writer thread writing the driver's largest transfer at a time and the caller reading as
 * much, with the socket buffers the transport asks for.
 */
#pragma once

#include <cstdint>
#include <vector>

namespace scanstack::bench {

class PlainCopy
{
public:
    PlainCopy();
    ~PlainCopy();
    PlainCopy(const PlainCopy &) = delete;
    PlainCopy &operator=(const PlainCopy &) = delete;

    /* Copies total bytes; false when the copy broke. */
    bool copy(uint64_t total);

private:
    int ends_[2] = {-1, -1};
    const std::vector<uint8_t> source_;
    std::vector<uint8_t> block_;
};

} // namespace scanstack::bench
