// What kalmoro_gtest_pch compiles besides the precompiled header every test program reuses.
