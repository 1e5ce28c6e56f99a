#include "skin_widget_fixture.h"

// gtest_main runs the tests; this registers the application object they all need.
static ::testing::Environment* const kAppEnvironment =
    ::testing::AddGlobalTestEnvironment(new QApplicationEnvironment);
