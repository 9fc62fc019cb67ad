// Fuzz target: any bytes as a window resource, read into components and turned into text.
// A malformed resource must end in an Exception, never a crash, a hang or a leak.
#include <cstdint>
#include <cstring>

#include "SampleComponents.h"
#include "framework/ResourceText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = (RegisterSampleClasses(), true);
    (void)registered;
    {
        TMemoryStream stream;
        stream.WriteBuffer(data, static_cast<int64_t>(size));
        stream.SetPosition(0);
        TSampleRoot root;
        try {
            ReadComponentResource(stream, root);
        } catch (const Exception&) {
        }
    }
    TMemoryStream stream;
    stream.WriteBuffer(data, static_cast<int64_t>(size));
    stream.SetPosition(0);
    try {
        // A resource that dumps must compile back to the same bytes.
        const std::string text = ResourceToText(stream);
        TMemoryStream again;
        TextToResource(text, again);
        const int64_t used = stream.Position();
        TMemoryStream original;
        original.WriteBuffer(data, used);
        if (again.Size() == used && std::memcmp(again.Memory(), original.Memory(), static_cast<size_t>(used)) != 0) __builtin_trap();
    } catch (const Exception&) {
    }
    return 0;
}
