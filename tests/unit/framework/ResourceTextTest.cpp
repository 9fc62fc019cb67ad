// The text form of window resources: every value type round-trips, and text errors name their line.
#include <gtest/gtest.h>

#include <cstring>

#include "framework/ResourceStream.h"
#include "framework/ResourceText.h"

namespace {
// Compares the two binaries, not the texts, so the input may be laid out otherwise than the dump.
// Memory starts at the first byte whatever the position, so neither stream is rewound for the
// comparison.
std::string RoundTrip(const std::string& text) {
    TMemoryStream binary;
    TextToResource(text, binary);
    binary.SetPosition(0);
    const std::string dumped = ResourceToText(binary);
    TMemoryStream again;
    TextToResource(dumped, again);
    EXPECT_EQ(again.Size(), binary.Size());
    EXPECT_EQ(0, std::memcmp(again.Memory(), binary.Memory(), static_cast<size_t>(binary.Size())));
    return dumped;
}
}  // namespace

TEST(ResourceText, EveryValueTypeRoundTripsByteForByte) {
    // K needs more than 32 bits, the doubled quote in S stands for one quote, and Extended and
    // Single are given as the hex of their bytes, so no rounding of decimals can blur the
    // comparison.
    const std::string text =
        "object R: TRoot\n"
        "  I = -5\n  J = 300\n  K = 5000000000\n"
        "  S = 'it''s'#13#10'x'\n  E = ''\n"
        "  L = 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa' +\n"
        "    'bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb' +\n"
        "    'ccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc'\n"
        "  B = True\n  F = False\n  N = nil\n  Id = clRed\n  Set = [fsBold, fsItalic]\n  Empty = []\n"
        "  List = (\n    'a'\n    1\n    (\n      'nested'))\n"
        "  Bin = {00FF10}\n  X = Extended(0000000000000080FF3F)\n  Sg = Single(0000803F)\n"
        "  W = Wide(65 300)\n  U = UTF8('u')\n"
        "  C = <\n    item\n      A = 1\n    end\n    item [2]\n      B = 'b'\n    end>\n"
        "  object Child: TChild\n    Dotted.Name = 'x'\n  end\n"
        "end\n";
    const std::string dumped = RoundTrip(text);
    // The round trip alone would also pass if compiling dropped a setting both times, so parts of
    // the dump are checked as text.
    EXPECT_NE(dumped.find("S = 'it''s'#13#10'x'"), std::string::npos) << dumped;
    EXPECT_NE(dumped.find("Set = [fsBold, fsItalic]"), std::string::npos);
    EXPECT_NE(dumped.find("object Child: TChild"), std::string::npos);
}

TEST(ResourceText, TextErrorsNameTheirLine) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"object R: TRoot\n  A = 'open\nend\n", "line 2: unterminated text"},
        {"object R: TRoot\n  A = {0F0}\nend\n", "line 2: odd number of hex digits"},
        {"object R: TRoot\n  A = #300\nend\n", "line 2: a character code out of range"},
        {"object R: TRoot\n  A 1\nend\n", "line 2: '=' expected"},
        {"object R: TRoot\nend\nend\n", "line 3: text after the last end"},
        {"object R: TRoot\n  A = {file 'no/such/picture.png'}\nend\n", "line 2: Cannot open file"},
    };
    for (const auto& c : cases) {
        TMemoryStream binary;
        try {
            TextToResource(c.text, binary);
            ADD_FAILURE() << "compiled: " << c.text;
        } catch (const Exception& e) {
            EXPECT_NE(e.Message().find(c.message), std::string::npos) << e.Message();
        }
    }
}

TEST(ResourceText, NamesThatTheTextCannotHoldAreRefusedWhenDumping) {
    // A binary resource may carry any bytes as a name; the text form must not turn them into a
    // different resource.
    TMemoryStream binary;
    // Built by hand: signature, class, name, then a setting called end with the value 1, and two
    // zeros that close the settings and the children. Dumped as it stands, the setting's line
    // would start with end, the word that closes an object.
    binary.WriteBuffer("TPF0", 4);
    WriteShortString(binary, "TRoot");
    WriteShortString(binary, "R");
    WriteShortString(binary, "end");
    WriteValue(binary, Value::Int(1));
    binary.WriteBuffer("\0\0", 2);
    binary.SetPosition(0);
    EXPECT_THROW(ResourceToText(binary), EReadResourceError);
}
