// The display language as Windows reports it. Wine takes it from the Unix locale of the process, so the
// two CTest entries that run this test set LANG and say which language must come out.
#include <windows.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "i18n/i18n.h"

namespace bexo::wintest {
namespace {

// Disabled in the plain run of all Windows tests: it means nothing without BEXO_EXPECT_LANG.
TEST(SystemLanguage, DISABLED_FollowsDisplayLanguage) {
    const char* expect = getenv("BEXO_EXPECT_LANG");
    ASSERT_NE(expect, nullptr) << "BEXO_EXPECT_LANG is not set; run through the ctest entries";
    const std::string want = expect;
    ASSERT_TRUE(want == "en" || want == "pt") << "BEXO_EXPECT_LANG=" << want;

    const LANGID id = GetUserDefaultUILanguage();
    const char* lang = getenv("LANG");
    EXPECT_EQ(i18n::detectSystemLang(), want)
        << "GetUserDefaultUILanguage 0x" << std::hex << id << ", LANG=" << (lang ? lang : "(unset)");
    EXPECT_EQ(i18n::Apply("auto"), want);
    EXPECT_EQ(i18n::Current(), want);
}

}  // namespace
}  // namespace bexo::wintest
