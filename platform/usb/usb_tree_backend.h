/*
 * Where the hub requests find the tree: the one backend interface of the area, and the
 * factory that picks the process's described tree or the tree of the world's present devices.
 */
#pragma once

#ifndef PLATFORM_BUILDING
#error "platform/usb/usb_tree_backend.h is internal to libplatform"
#endif

#include <memory>

#include "platform/usb/usb_tree.h"

namespace platform::usb {

/* Role: answers the tree as it stands at the call. Thread-safe. */
class UsbTreeBackend
{
public:
    virtual ~UsbTreeBackend() = default;
    /* Blocking (may read the world); never fails: what cannot be read is not in the tree. */
    virtual UsbTree tree() const = 0;
};

/* The described tree when this process set one (setDescribedTree), else the world's. */
std::shared_ptr<const UsbTreeBackend> treeBackend();

/* The tree of the present devices that have a USB place (world_tree.cpp). */
std::shared_ptr<const UsbTreeBackend> worldTreeBackend();

} // namespace platform::usb
