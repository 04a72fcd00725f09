/*
 * RasterBlockDescriptor: the stand-in for the imaging framework's description of one block,
 * held in the object itself.
 *
 * Thread rule: thread-safe; one mutex guards the description and the metadata text.
 */
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "platform/com/com_object.h"

#include "peers/imaging/ImagingModule.h"
#include "peers/imaging/RecordDescriptor.h"

namespace imaging {

class RasterBlockDescriptor : public platform::ComObject<RecordDescriptor<RasterBlockDescriptor>>
{
public:
    RasterBlockDescriptor() = default;

    template<typename F> HRESULT withRecord(F f)
    {
        std::lock_guard guard(lock_);
        return f(record_);
    }

    template<typename F> HRESULT withMetadata(F f)
    {
        std::lock_guard guard(lock_);
        return f(metadata_);
    }

private:
    ~RasterBlockDescriptor() override = default;

    platform::ModuleLock live_ {imagingModule()};
    std::mutex lock_;
    RasterBlockRecord record_ {};
    std::optional<std::u16string> metadata_;
};

} // namespace imaging
