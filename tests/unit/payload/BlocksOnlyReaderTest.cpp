// Tests of the reader a program without the xz decoder links: blocks values read, solid ones refused.
#include <gtest/gtest.h>

#include <string>

#include "CodecTestData.h"
#include "payload/CompressStream.h"
#include "payload/SolidStream.h"

using namespace testdata;

TEST(BlocksOnlyReader, ReadsTheContainerAndRefusesASolidValueByItsSignature) {
    EXPECT_FALSE(SolidDecoderAvailable());
    const Bytes file = Make(Shape::Text, 40000, 3);
    TMemoryView source(file.data(), int64_t(file.size()));
    TMemoryStream value;
    WriteFileDataValue(source, int32_t(file.size()), true, value);
    value.SetPosition(0);
    TMemoryStream back;
    ReadFileDataValue(value, true, back);
    EXPECT_EQ(Bytes(back.Memory(), back.Memory() + back.Size()), file);

    // A well-formed header before 32 bytes of stream: nothing of it reaches the file, and the fault
    // says why rather than calling the value damaged.
    Bytes solid = Text("PMXZ10");
    for (uint32_t n : {40000u, 32u})
        for (int i = 0; i < 4; ++i) solid.push_back(uint8_t(n >> (8 * i)));
    solid.resize(solid.size() + 32, 0);
    TMemoryView solidValue(solid.data(), int64_t(solid.size()));
    TMemoryStream none;
    try {
        ReadFileDataValue(solidValue, true, none);
        FAIL() << "a solid value was read without a decoder";
    } catch (const ESolidError& e) {
        EXPECT_NE(e.Message().find("without the xz decoder"), std::string::npos) << e.Message();
    }
    EXPECT_EQ(none.Size(), 0);
}
