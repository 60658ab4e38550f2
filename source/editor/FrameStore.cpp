/*
 * Looks up the pictures of two sequences on construction and decodes each one when a call to frame
 * first needs it, keeping the result in its slot. Slots hold bare pointers to the encoded bytes,
 * so the lookup's data must outlive the store.
 */
#include "FrameStore.h"

#include "resources/FrameRanges.h"
#include "resources/ResourceTable.h"

#include <cstdio>
#include <mutex>

namespace velmora
{

std::shared_ptr<FrameStore> FrameStore::shared()
{
    // Editors are made on the message thread; the lock only makes that assumption harmless.
    static std::mutex mutex;
    // Weak, so this variable does not keep the store alive; after the last holder lets go, the
    // next call builds a new one.
    static std::weak_ptr<FrameStore> current;
    const std::lock_guard lock (mutex);

    if (auto store = current.lock())
        return store;

    auto store = std::make_shared<FrameStore> ([] (const char* identifier, int& size) { return findResource (identifier, size); });
    current = store;
    return store;
}

FrameStore::FrameStore (Lookup lookup)
{
    char identifier[40];

    for (const auto active : { false, true })
    {
        auto& slots = sequence (active);
        const auto first = active ? frames::activeFirst : frames::inactiveFirst;

        for (int n = first; n <= frames::last; ++n)
        {
            std::snprintf (identifier, sizeof (identifier), active ? frames::activeIdentifier : frames::inactiveIdentifier, n);
            Slot slot;
            slot.data = lookup (identifier, slot.size);

            // An index is thus a position among the pictures found, not a frame number: active
            // index 0 is frame 5 if that is present.
            if (slot.data != nullptr && slot.size > 0)
                slots.push_back (slot);
        }
    }
}

int FrameStore::frameCount (bool active) const noexcept
{
    return (int) (active ? activeFrames.size() : inactiveFrames.size());
}

const juce::Image& FrameStore::frame (bool active, int index)
{
    static const juce::Image none;
    auto& slots = sequence (active);

    if (slots.empty())
        return none;

    const auto count = (int) slots.size();
    // In C++ the remainder of a negative number is not positive, hence the added count: with 179
    // frames, -1 becomes 178.
    index = ((index % count) + count) % count;

    for (auto k = index; k >= 0; --k)
    {
        auto& slot = slots[(size_t) k];

        if (! slot.tried)
        {
            // Set whatever the outcome, so a picture that fails to decode is not tried again at
            // each repaint.
            slot.tried = true;
            slot.image = juce::ImageFileFormat::loadFrom (slot.data, (size_t) slot.size);
            decoded += slot.image.isValid() ? 1 : 0;
        }

        if (slot.image.isValid())
            return slot.image;
    }

    return none;
}

} // namespace velmora
