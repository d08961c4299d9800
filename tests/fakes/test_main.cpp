#include "fakes/private_session.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

// A test directory that needs a GUI application defines this to make one.
__attribute__((weak)) QCoreApplication* soraneCreateApplication(int& argc, char** argv);

int main(int argc, char** argv) {
    // Before Qt or any library reads the environment.
    sorane::testing::leaveTheUserSession();
    ::testing::InitGoogleTest(&argc, argv);
    std::unique_ptr<QCoreApplication> app(soraneCreateApplication ? soraneCreateApplication(argc, argv)
                                                                  : new QCoreApplication(argc, argv));
    return RUN_ALL_TESTS();
}
