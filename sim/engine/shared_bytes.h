/*
 * A part of a byte buffer that several holders share: what the engine makes once (a job's
 * raster pattern, a JPEG side) goes out in the completions of its READs without a copy.
 *
 * Thread rule: the buffer is never changed once shared, so any thread may read a part.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace sim {

struct SharedBytes {
    std::shared_ptr<const std::vector<uint8_t>> buffer;
    size_t offset = 0;
    size_t size = 0;

    /* The whole of bytes made for one holder. */
    static SharedBytes own(std::vector<uint8_t> bytes)
    {
        if (bytes.empty())
            return {};
        size_t n = bytes.size();
        return {std::make_shared<const std::vector<uint8_t>>(std::move(bytes)), 0, n};
    }

    bool empty() const { return size == 0; }
    std::span<const uint8_t> span() const
    {
        return buffer ? std::span(buffer->data() + offset, size) : std::span<const uint8_t>();
    }
    /* n bytes from `from` on, within this part. */
    SharedBytes part(size_t from, size_t n) const { return {buffer, offset + from, n}; }
};

/* The parts one after the other, in a buffer of their own. */
inline SharedBytes concatenate(std::span<const SharedBytes> parts)
{
    std::vector<uint8_t> bytes;
    size_t n = 0;
    for (const SharedBytes &part : parts)
        n += part.size;
    bytes.reserve(n);
    for (const SharedBytes &part : parts)
        bytes.insert(bytes.end(), part.span().begin(), part.span().end());
    return SharedBytes::own(std::move(bytes));
}

} // namespace sim
