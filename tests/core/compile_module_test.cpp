/*
 * Tests CompileModule's static status table, which maps statuses 0 to 29 to a display text and a
 * colour, along with a record's defaults and copying. The table is read both through the static
 * StatusText and StatusColor and through a record's GetStatusText and GetStatusColor. Values
 * outside 0 to 29 give "Unknown" and colour -1. Colours are COLORREF values with red in the low
 * byte and zero in the top byte. Two globals read the table during static initialisation, so it
 * must need no record or setup at run time.
 */
#include "core/compile_module.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Read during static initialisation, before any record exists: the table must already be complete.
const std::wstring g_strTextBeforeMain = CompileModule::StatusText(BUILD_RESULT_COMPILE_SUCCESS);
const int g_nColorBeforeMain = CompileModule::StatusColor(BUILD_RESULT_NOT_BUILD);

TEST(StatusTable, CompleteBeforeAnyRecordIsMade) {
    EXPECT_EQ(g_strTextBeforeMain, L"Compile Success");
    // Not Build's colour is 128/164/100, compared as a COLORREF built from those three channels.
    EXPECT_EQ(g_nColorBeforeMain, static_cast<int>(MakeColorRef(128, 164, 100)));
}

struct StatusRow {
    int nStatus;
    const wchar_t* pszText;
    int nRed;
    int nGreen;
    int nBlue;
};

class StatusTable : public ::testing::TestWithParam<StatusRow> {};

TEST_P(StatusTable, TextAndColourOfEveryStatus) {
    const StatusRow& row = GetParam();
    CompileModule module;
    // The status comes from a plain int, so the rows can list every status by number.
    module.eStatus = static_cast<BUILD_RESULT_E>(row.nStatus);
    EXPECT_EQ(module.GetStatusText(), row.pszText);
    const auto color = static_cast<COLORREF>(module.GetStatusColor());
    EXPECT_EQ(GetRedValue(color), row.nRed);
    EXPECT_EQ(GetGreenValue(color), row.nGreen);
    EXPECT_EQ(GetBlueValue(color), row.nBlue);
    // The top byte must be zero, so no real colour can equal the -1 given for an unknown status.
    EXPECT_EQ(module.GetStatusColor() >> 24, 0);
}

INSTANTIATE_TEST_SUITE_P(
    AllThirty, StatusTable,
    ::testing::Values(
        StatusRow{0, L"", 255, 255, 255}, StatusRow{1, L"Wait", 128, 164, 0},
        StatusRow{2, L"Compiling", 0, 255, 255}, StatusRow{3, L"Part Compile Success", 0, 255, 255},
        StatusRow{4, L"Compile Success", 128, 255, 0}, StatusRow{5, L"Compile Failed", 255, 0, 0},
        StatusRow{6, L"Compile Stopped", 255, 255, 0}, StatusRow{7, L"Linking", 0, 255, 255},
        StatusRow{8, L"Part Link Success", 0, 255, 255}, StatusRow{9, L"Link Success", 255, 128, 64},
        StatusRow{10, L"Link Success", 128, 255, 0}, StatusRow{11, L"Link Stopped", 255, 255, 0},
        StatusRow{12, L"Link Failed", 255, 0, 0}, StatusRow{13, L"Making Zupg", 0, 255, 255},
        StatusRow{14, L"Make Zupg Success", 128, 255, 0}, StatusRow{15, L"Make Zupg Stopped", 255, 255, 0},
        StatusRow{16, L"Make Zupg Failed", 255, 0, 0}, StatusRow{17, L"Making SDK", 0, 255, 255},
        StatusRow{18, L"Make SDK Success", 128, 255, 0}, StatusRow{19, L"Make SDK Stopped", 255, 255, 0},
        StatusRow{20, L"Make SDK Failed", 255, 0, 0}, StatusRow{21, L"Compile SDK", 0, 255, 255},
        StatusRow{22, L"Compile SDK Success", 128, 255, 0},
        StatusRow{23, L"Compile SDK Stopped", 255, 255, 0}, StatusRow{24, L"Compile SDK Failed", 255, 0, 0},
        StatusRow{25, L"Compress SDK", 0, 255, 255}, StatusRow{26, L"Compress SDK Success", 128, 255, 0},
        StatusRow{27, L"Compress SDK Stopped", 255, 255, 0}, StatusRow{28, L"Compress SDK Failed", 255, 0, 0},
        StatusRow{29, L"Not Build", 128, 164, 100}));

TEST(StatusTable, ColourIsStoredRedInTheLowByte) {
    // Failed is pure red, 255, which as 0x0000FF sits in the low byte. Row 9's 255/128/64 is
    // stored as 0x4080FF, with blue in the highest of the three bytes.
    EXPECT_EQ(CompileModule::StatusColor(BUILD_RESULT_COMPILE_FAILED), 0x0000FF);
    EXPECT_EQ(CompileModule::StatusColor(BUILD_RESULT_LINK_SUCCESS_BEFORE_UPG), 0x4080FF);
}

class UnknownStatus : public ::testing::TestWithParam<int> {};

TEST_P(UnknownStatus, ReadsUnknownWithColourMinusOne) {
    CompileModule module;
    module.eStatus = static_cast<BUILD_RESULT_E>(GetParam());
    EXPECT_EQ(module.GetStatusText(), L"Unknown");
    EXPECT_EQ(module.GetStatusColor(), -1);
}

INSTANTIATE_TEST_SUITE_P(OutsideTheTable, UnknownStatus,
                         ::testing::Values(-1, 30, 31, 1000, -2147483647 - 1));

TEST(CompileModule, FreshRecordHasTheDefaultsAndShowsEmptyTextOnWhite) {
    const CompileModule module;
    EXPECT_EQ(module.nId, -1);
    EXPECT_TRUE(module.strName.empty());
    EXPECT_TRUE(module.strBuildPath.empty());
    EXPECT_TRUE(module.strResult.empty());
    EXPECT_TRUE(module.strLog.empty());
    EXPECT_EQ(module.eStatus, BUILD_RESULT_NONE);
    EXPECT_FALSE(module.bChanged);
    EXPECT_FALSE(module.bSelected);
    EXPECT_FALSE(module.bBuildOnce);
    EXPECT_TRUE(module.bEnabled);
    EXPECT_EQ(module.GetStatusText(), L"");
    // Status None shows empty text on white, 0xFFFFFF.
    EXPECT_EQ(module.GetStatusColor(), 0xFFFFFF);
}

TEST(CompileModule, CopyKeepsEveryFieldIncludingChanged) {
    CompileModule module;
    module.nId = 7;
    module.strName = L"drv";
    module.strBuildPath = L"/sdk/drv";
    module.strResult = L"ok";
    module.strLog = L"a.log; ";
    module.eStatus = BUILD_RESULT_LINK_FAILED;
    module.bChanged = true;
    module.bSelected = true;
    module.bBuildOnce = true;
    module.bEnabled = false;
    // Both copy construction and assignment are checked, and bChanged is copied too, so a copy
    // taken from the store keeps that flag.
    const CompileModule copy = module;
    CompileModule assigned;
    assigned = module;
    for (const CompileModule* p : {&copy, static_cast<const CompileModule*>(&assigned)}) {
        EXPECT_EQ(p->nId, 7);
        EXPECT_EQ(p->strName, L"drv");
        EXPECT_EQ(p->strBuildPath, L"/sdk/drv");
        EXPECT_EQ(p->strResult, L"ok");
        EXPECT_EQ(p->strLog, L"a.log; ");
        EXPECT_EQ(p->eStatus, BUILD_RESULT_LINK_FAILED);
        EXPECT_TRUE(p->bChanged);
        EXPECT_TRUE(p->bSelected);
        EXPECT_TRUE(p->bBuildOnce);
        EXPECT_FALSE(p->bEnabled);
    }
}

}  // namespace
