// Entry of the system components' Windows tests: the application object, COM and the class table
// are set up as the installer's entry sets them up.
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
