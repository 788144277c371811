#include "win/app.h"

#include <gtest/gtest.h>

TEST(Win, Placeholder) { orv::win::EnsureHostApplication(); }
