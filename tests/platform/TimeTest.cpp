#include "platform/Win32.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

TEST(TimeTest, LocalTimeMatchesTheClock) {
    SYSTEMTIME time{};
    std::time_t before = std::time(nullptr);
    GetLocalTime(&time);
    std::tm local{};
    ::localtime_r(&before, &local);
    EXPECT_EQ(time.wYear, local.tm_year + 1900);
    EXPECT_EQ(time.wMonth, local.tm_mon + 1);
    EXPECT_GE(time.wDay, 1);
    EXPECT_LT(time.wHour, 24);
    EXPECT_LT(time.wMilliseconds, 1000);
}

} // namespace
