// Starts the library once for a test program, as the program entry does before anything else.
#pragma once

#include "kinds/QmLibrary.h"

#include <gtest/gtest.h>

// The program starts the library before anything else; so do the tests.
struct LibraryEnvironment : ::testing::Environment {
    void SetUp() override { InitializeLibrary(); }
    void TearDown() override { FinalizeLibrary(); }
};
inline ::testing::Environment* const kLibraryEnvironment =
    ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);
