// Fuzz target: any bytes as a window resource, read into the installer's own portable classes and
// turned into text. A malformed resource must end in an Exception, never a crash, a hang or a leak.
//
// Classes read: TFileSource (FileData plain and compressed, written to a temporary file and deleted
// again), TBackupFile (its settings and the OnError binding), the sample classes (one setting of every
// kind) and, for pictures, TImage and TPNGButton as stand-ins that hand PictureData and ImageNormal to
// the same decoder as the real controls (DecodePng). The real visual controls, the system components
// and the window class itself are Win32 code and are not built here.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "SampleComponents.h"
#include "archive/RestoreEngine.h"
#include "framework/PngImage.h"
#include "framework/ResourceText.h"
#include "payload/FileSrc.h"

namespace {
// A picture setting read as the real controls read it: the whole value, decoded at once.
class TPictureStandIn : public TComponent {
public:
    TPictureStandIn(TComponent* owner, const char* setting) : TComponent(owner), setting_(setting) {}
    void DefineProperties(TFiler& filer) override {
        filer.DefineBinaryProperty(
            setting_,
            [](TStream& s) {
                std::string png(MemorySize(s.Size(), "a PNG picture"), '\0');
                s.ReadBuffer(png.data(), s.Size());
                DecodePng(png);
            },
            [](TStream&) {}, false);
    }

private:
    const char* setting_;
};

// The installer window's stand-in: it publishes the handlers that the portable classes bind to.
class TWindowStandIn : public TComponent {
public:
    TWindowStandIn() : TComponent(nullptr) {
        methods_["bacError"] = std::function<TBackupErrorEventSig>([](TObject*, int32_t, const std::string&) {});
        methods_["SampleFire"] = std::function<void(TObject*)>([](TObject*) {});
    }
    const ClassInfo& Class() const override { return StaticClass(); }
    static const ClassInfo& StaticClass() {
        static const ClassInfo info{"T_Finstall", &TComponent::StaticClass(), {}};
        return info;
    }
    const std::any* FindMethod(const std::string& name) const override {
        auto it = methods_.find(name);
        return it == methods_.end() ? nullptr : &it->second;
    }

private:
    std::map<std::string, std::any> methods_;
};

bool Register() {
    RegisterPayloadClasses();
    RegisterBackupClasses();
    RegisterSampleClasses();
    // A factory is a plain function pointer returning TComponent*: a lambda converts to one only when
    // it returns exactly that type.
    RegisterComponentClass("TImage", [](TComponent* o) -> TComponent* { return new TPictureStandIn(o, "PictureData"); });
    RegisterComponentClass("TPNGButton",
                           [](TComponent* o) -> TComponent* { return new TPictureStandIn(o, "ImageNormal"); });
    // The embedded files go to a folder of this process's own, not among the user's temporary files.
    // Each file is deleted again, so the folder is empty when the run ends: it goes then, or every
    // run (the build's seed run among them) would leave one behind.
    static char folder[] = "/tmp/fuzz_window_resource-XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    setenv("TMPDIR", folder, 1);
    std::atexit([] { ::rmdir(folder); });
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = Register();
    (void)registered;
    {
        TMemoryStream stream;
        stream.WriteBuffer(data, static_cast<int64_t>(size));
        stream.SetPosition(0);
        TWindowStandIn root;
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
        if (again.Size() == used && std::memcmp(again.Memory(), data, static_cast<size_t>(used)) != 0) __builtin_trap();
    } catch (const Exception&) {
    }
    return 0;
}
