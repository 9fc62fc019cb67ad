// Entry of the system components' Windows tests, set up as the installer's entry sets itself up.
#include <gtest/gtest.h>

#include "framework/Application.h"
#include "system/PCSpk.h"
#include "system/SystemClasses.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    DetectPlatformFamily();
    Application().Initialize();
    RegisterSystemClasses();
    return RUN_ALL_TESTS();
}
