/*
 * Descriptor builders and the process's described tree.
 */
#include "platform/usb/usb_tree.h"

#include <mutex>

#include "platform/usb/usb_tree_backend.h"

namespace platform::usb {

namespace {

/* Role: answers one fixed tree. Immutable, so thread-safe. */
class DescribedTreeBackend : public UsbTreeBackend
{
public:
    // tree() hands out a copy each time, so callers never share the stored tree.
    explicit DescribedTreeBackend(UsbTree tree) : tree_(std::move(tree)) { }
    UsbTree tree() const override { return tree_; }

private:
    const UsbTree tree_;
};

// The mutex guards backend; a null backend sends treeBackend to the world's tree.
struct Described {
    std::mutex mutex;
    std::shared_ptr<const UsbTreeBackend> backend; /* null: the world's tree */
};

Described &described()
{
    // The instance is never deleted, so it remains usable from other static destructors.
    static Described *instance = new Described;
    return *instance;
}

std::vector<BYTE> descriptorOf(const std::vector<USHORT> &units)
{
    // The length byte counts itself, the type byte and two bytes per unit, and units are written
    // low byte first; "SerA" gives 10 bytes, starting with 10.
    std::vector<BYTE> bytes {static_cast<BYTE>(2 + 2 * units.size()), USB_STRING_DESCRIPTOR_TYPE};
    for (USHORT unit : units) {
        bytes.push_back(static_cast<BYTE>(unit & 0xFF));
        bytes.push_back(static_cast<BYTE>(unit >> 8));
    }
    return bytes;
}

} // namespace

std::vector<BYTE> stringDescriptor(std::u16string_view text)
{
    return descriptorOf(std::vector<USHORT>(text.begin(), text.end()));
}

std::vector<BYTE> languageDescriptor(const std::vector<USHORT> &languages)
{
    return descriptorOf(languages);
}

// The backend is built before the lock is taken, so only the pointer swap happens under the lock;
// nullopt clears it.
void setDescribedTree(std::optional<UsbTree> tree)
{
    std::shared_ptr<const UsbTreeBackend> backend;
    if (tree)
        backend = std::make_shared<DescribedTreeBackend>(std::move(*tree));
    std::lock_guard lock(described().mutex);
    described().backend = std::move(backend);
}

// A copy of the pointer is returned under the lock, so a concurrent setDescribedTree cannot
// destroy a backend still in use; the world backend is fetched after the lock is released.
std::shared_ptr<const UsbTreeBackend> treeBackend()
{
    {
        std::lock_guard lock(described().mutex);
        if (described().backend)
            return described().backend;
    }
    return worldTreeBackend();
}

} // namespace platform::usb
