// The binary window resource: reading settings into components, storing rules, and malformed input.
#include <gtest/gtest.h>

#include <cstring>

#include "SampleComponents.h"
#include "framework/ResourceStream.h"
#include "framework/ResourceText.h"

namespace {
// Rewinds the stream, because the reader begins at the current position and compiling leaves that
// behind the last byte written.
TMemoryStream Compile(const std::string& text) {
    TMemoryStream s;
    TextToResource(text, s);
    s.SetPosition(0);
    return s;
}

std::string Bytes(TMemoryStream& s) { return std::string(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size())); }


// Loading must fail with an error whose message holds `message`.
void ExpectLoadError(TMemoryStream& s, const std::string& message) {
    TSampleRoot root;
    try {
        ReadComponentResource(s, root);
        ADD_FAILURE() << "loaded, expected: " << message;
    } catch (const Exception& e) {
        EXPECT_NE(e.Message().find(message), std::string::npos) << e.Message();
    }
}

class ResourceTest : public ::testing::Test {
protected:
    // Runs before each test of the fixture, so registering the same classes again has to do no
    // harm.
    void SetUp() override { RegisterSampleClasses(); }
};
}  // namespace

TEST_F(ResourceTest, ReadsEverySettingKindIntoTheComponents) {
    TMemoryStream s = Compile(kSampleResourceText);
    TSampleRoot root;
    ReadComponentResource(s, root);
    EXPECT_EQ(root.tag, 7);
    auto* one = dynamic_cast<TSample*>(root.FindComponent("One"));
    auto* two = dynamic_cast<TSample*>(root.FindComponent("Two"));
    ASSERT_TRUE(one && two);
    EXPECT_EQ(one->Owner(), &root);
    EXPECT_EQ(two->Owner(), &root);  // the window owns every component, however nested
    EXPECT_EQ(one->count, 300);
    EXPECT_TRUE(one->active);
    // Text is held as single bytes: \xe7 and \xe3 are c-cedilla and a-tilde in Latin-1, where
    // UTF-8 would need two bytes for each.
    EXPECT_EQ(one->title, "Instala\xe7\xe3o");
    EXPECT_EQ(one->mode, TSampleMode::smAuto);
    EXPECT_EQ(one->style.color, 0xFF);
    EXPECT_EQ(one->style.name, "x");
    EXPECT_EQ(one->DesignLeft(), 48);
    EXPECT_EQ(one->DesignTop(), 296);
    EXPECT_EQ(one->blob, std::string("\x00\x01\xff", 3));
    EXPECT_EQ(one->lines, (std::vector<std::string>{"a", "bc", ""}));
    EXPECT_EQ(one->flags, (std::vector<std::string>{"sfTwo", "sfOne"}));  // each member once
    EXPECT_EQ(two->count, -70000);
    // The resource holds just the handler's name. Firing the event shows that loading also bound
    // that name to code that counts in this very root.
    EXPECT_EQ(one->OnFire.handler, "SampleFire");
    one->OnFire(one);
    EXPECT_EQ(root.fired, 1);
    // After-load steps run once the whole stream is read, in creation order.
    EXPECT_LT(one->loadedOrder, two->loadedOrder);
    EXPECT_FALSE(one->ComponentState() & csLoading);
}

TEST_F(ResourceTest, IntegersTakeTheSmallestType) {
    TMemoryStream s = Compile("object R: TSampleRoot\n  A = 48\n  B = 296\n  C = 70000\n  D = -129\nend\n");
    const std::string b = Bytes(s);
    // A setting is the length of its name, the name, a type byte and the value, low byte first:
    // 296 is 0x128 and so 28 01 after type 3, while 48 fits one byte after type 2. The literals
    // are split after \x01 because A to D are hex digits and would join the escape.
    EXPECT_NE(b.find(std::string("\x01" "A" "\x02\x30", 4)), std::string::npos);
    EXPECT_NE(b.find(std::string("\x01" "B" "\x03\x28\x01", 5)), std::string::npos);
    EXPECT_NE(b.find(std::string("\x01" "C" "\x04\x70\x11\x01\x00", 7)), std::string::npos);
    // -129 is one below what a signed byte holds, so it takes two: 0xFF7F, stored as 7F FF.
    EXPECT_NE(b.find(std::string("\x01" "D" "\x03\x7f\xff", 5)), std::string::npos);
}

TEST_F(ResourceTest, WriterStoresOnlyWhatItsRulesSayAndReadsBackTheSame) {
    TSampleRoot root;
    root.SetName("Root");
    auto* one = new TSample(&root);
    one->SetName("One");
    one->count = 5;
    one->style.name = "n";
    one->blob = "xyz";
    TMemoryStream s;
    WriteComponentResource(s, root);
    s.SetPosition(0);
    const std::string text = ResourceToText(s);
    // Active is stored though the test never set it, while the untouched title, mode and lines are
    // not: the setting's own rule decides, not whether somebody assigned it. 78797A is xyz in hex.
    EXPECT_EQ(text, "object Root: TSampleRoot\n  object One: TSample\n    Count = 5\n    Active = False\n"
                    "    Style.Name = 'n'\n    Blob = {\n      78797A}\n  end\nend\n");
    s.SetPosition(0);
    TSampleRoot copy;
    ReadComponentResource(s, copy);
    auto* back = dynamic_cast<TSample*>(copy.FindComponent("One"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->count, 5);
    EXPECT_EQ(back->blob, "xyz");
}

// One row per way a resource can be wrong; each names what was wrong.
struct BadResource {
    const char* text;
    // Only a part of the error: ExpectLoadError searches for it, so rows may leave out the prefix
    // that names the component.
    const char* message;
};

// ResourceTest already is a Test and brings the class registration, so only the parameter
// interface is added. TestWithParam would bring a second Test base.
class BadResourceTest : public ResourceTest, public ::testing::WithParamInterface<BadResource> {};

TEST_P(BadResourceTest, FailsWithAMessageNamingTheFault) {
    // The rows are well-formed text, so compiling has to succeed even for classes and settings
    // that do not exist. The fault must come from the reader.
    TMemoryStream s = Compile(GetParam().text);
    ExpectLoadError(s, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Table, BadResourceTest, ::testing::Values(
    BadResource{"object R: TOther\nend\n", "Resource holds a TOther, not a TSampleRoot"},
    BadResource{"object R: TSampleRoot\n  object X: TNoSuchClass\n  end\nend\n", "Class TNoSuchClass not found (component X)"},
    BadResource{"object R: TSampleRoot\n  object X: TSample\n    Colour = 1\n  end\nend\n", "Error reading X.Colour: Property Colour does not exist"},
    BadResource{"object R: TSampleRoot\n  object X: TSample\n    Style.Size = 1\n  end\nend\n", "Property Style.Size does not exist"},
    BadResource{"object R: TSampleRoot\n  object X: TSample\n    Count = 'ten'\n  end\nend\n", "Error reading X.Count: Invalid property value for Count"},
    BadResource{"object R: TSampleRoot\n  object X: TSample\n    Mode = smMaybe\n  end\nend\n", "Invalid property value for Mode: smMaybe"},
    BadResource{"object R: TSampleRoot\n  object X: TSample\n    OnFire = NoHandler\n  end\nend\n", "Unknown handler NoHandler for the event OnFire"},
    BadResource{"object R: TSampleRoot\n  object X: TSample\n    Lines = ('a' 'b' 3)\n  end\nend\n", "Error reading X.Lines: Invalid property value for Lines"},
    BadResource{"object R: TSampleRoot\n  object X: TSample\n    Flags = [sfOne, sfThree]\n  end\nend\n", "Invalid property value for Flags: sfThree"},
    BadResource{"object R: TSampleRoot\n  object X: TSample\n    Top = (1 2)\n  end\nend\n", "Error reading X.Top: Invalid property value for Top"},
    BadResource{"object R: TSampleRoot\n  object X: TSample\n  end\n  object X: TSample\n  end\nend\n", "A component named X already exists"}));

TEST_F(ResourceTest, UnknownValueTypeAndBadSignatureAreNamed) {
    TMemoryStream s = Compile("object R: TSampleRoot\n  Tag = 1\nend\n");
    uint8_t* bytes = s.Memory();
    // Counted from the end: two zeros close the settings and the children, the one-byte value 1
    // stands before them, and its type before that.
    bytes[s.Size() - 4] = 42;  // the value type byte of Tag
    ExpectLoadError(s, "Unknown value type 42");
    TMemoryStream other;
    other.WriteBuffer("TPF1", 4);
    other.SetPosition(0);
    TSampleRoot root;
    EXPECT_THROW(ReadComponentResource(other, root), EReadResourceError);
}

TEST_F(ResourceTest, EveryTruncationFailsCleanly) {
    TMemoryStream full = Compile(kSampleResourceText);
    // Starts with no bytes at all and stops one short of the whole, which would load. Wherever the
    // cut falls, the caller must see EReadResourceError and not a bare stream error. Each attempt
    // gets a fresh root, so nothing a failed load has left behind can meet the next one.
    for (int64_t n = 0; n < full.Size(); ++n) {
        TMemoryStream part;
        part.WriteBuffer(full.Memory(), n);
        part.SetPosition(0);
        TSampleRoot root;
        EXPECT_THROW(ReadComponentResource(part, root), EReadResourceError) << "prefix of " << n << " bytes";
        TMemoryView view(full.Memory(), n);  // binary values are parts of the memory then
        TSampleRoot again;
        EXPECT_THROW(ReadComponentResource(view, again), EReadResourceError) << "view of " << n << " bytes";
    }
}

TEST_F(ResourceTest, AViewOfMemoryReadsLikeAMemoryStream) {
    TMemoryStream s = Compile(kSampleResourceText);
    TMemoryView view(s.Memory(), s.Size());
    TSampleRoot root;
    ReadComponentResource(view, root);
    auto* one = dynamic_cast<TSample*>(root.FindComponent("One"));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->blob, std::string("\x00\x01\xff", 3));
    EXPECT_EQ(one->lines, (std::vector<std::string>{"a", "bc", ""}));
    EXPECT_EQ(view.Position(), view.Size());
}

TEST(MemoryView, ReadsSeeksRefusesWritesAndPartsStayInBounds) {
    const char bytes[] = "0123456789";
    TMemoryView v(bytes, 10);
    char two[2];
    v.ReadBuffer(two, 2);
    EXPECT_EQ(std::string(two, 2), "01");
    TMemoryView part = v.Part(3);
    EXPECT_EQ(part.Memory(), reinterpret_cast<const uint8_t*>(bytes) + 2);  // not a copy
    EXPECT_EQ(part.Size(), 3);
    EXPECT_EQ(v.Position(), 5);
    // Five of the ten bytes are left, so six are refused, while the five asked for below are taken
    // and bring the position to the end.
    EXPECT_THROW(v.Part(6), EReadError);
    EXPECT_EQ(v.Position(), 5);  // a refused part moves nothing
    EXPECT_EQ(v.Part(5).Size(), 5);
    EXPECT_EQ(v.Read(two, 2), 0);
    v.SetPosition(20);
    EXPECT_THROW(v.Part(0), EReadError);  // past the end there is nothing to take, not even nothing
    EXPECT_THROW(v.WriteBuffer("x", 1), EWriteError);
    EXPECT_THROW(v.SetSize(1), EStreamError);
    EXPECT_EQ(std::string(bytes), "0123456789");
}

TEST_F(ResourceTest, ABinaryLengthBeyondTheResourceIsRefused) {
    TMemoryStream s = Compile("object R: TSampleRoot\n  object X: TSample\n    Blob = {AABB}\n  end\nend\n");
    const std::string b = Bytes(s);
    const size_t at = b.find("Blob") + 5;  // the value type, then the 32-bit length
    // The length is stored low byte first, so its fourth byte is the highest: 2 becomes
    // 0x7F000002. That is still positive as a signed number, so a check for negative lengths would
    // not catch it; it has to be compared with the bytes left.
    s.Memory()[at + 3] = 0x7F;             // 2 GiB and more
    ExpectLoadError(s, "runs past the end");
}

TEST(MemoryStream, ReadsWritesSeeksAndReportsShortReads) {
    TMemoryStream s;
    s.WriteInt32(-2);
    // The number takes bytes 0 to 3 and x goes to byte 10, which makes 11 bytes and leaves 4 to 9
    // as the gap of six.
    s.SetPosition(10);
    s.WriteBuffer("x", 1);
    EXPECT_EQ(s.Size(), 11);
    s.SetPosition(0);
    EXPECT_EQ(s.ReadInt32(), -2);
    char gap[6];
    s.ReadBuffer(gap, 6);
    EXPECT_EQ(std::string(gap, 6), std::string(6, '\0'));  // a write past the end fills the gap with zeros
    char two[2];
    // One byte is left at position 10, and ReadBuffer gives the full count asked for or throws.
    EXPECT_THROW(s.ReadBuffer(two, 2), EReadError);
}
