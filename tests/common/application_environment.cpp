#include "common/widget_test_support.h"

// Linked into every test program whose cases make widgets (tark_add_gtest's QAPPLICATION):
// gtest_main runs the tests, and this registers the one application object they all need.
static ::testing::Environment* const kApplicationEnvironment =
    ::testing::AddGlobalTestEnvironment(new QApplicationEnvironment);
