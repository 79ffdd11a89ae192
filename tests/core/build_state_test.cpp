/*
 * Tests the global build state: the compile-module records reached by index through free
 * functions, the build options and the product-type list. The records and g_BuildState outlive
 * each test, so every fixture test starts and ends with both emptied. A read at an index outside
 * the list returns a default record with id -1, and a write there is dropped. Setters that take an
 * index list skip invalid entries and act once per occurrence. The last test runs a writer thread
 * against the UI-side calls on the same records.
 */
#include "core/build_state.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

class BuildStateTest : public ::testing::Test {
  protected:
    // TearDown calls this again, so a later test finds the shared records and product types empty
    // even if this one fails midway.
    void SetUp() override {
        ClearCompileModules();
        g_BuildState.vecProductTypes.clear();
    }
    void TearDown() override { SetUp(); }

    // Records with ids 10, 11, ... and status Wait (they have been part of a build).
    static void AddModules(int nCount, BUILD_RESULT_E eStatus = BUILD_RESULT_WAIT) {
        // Ids start at 10, so no test record shares the -1 id of a default record. For example,
        // nCount 3 gives ids 10, 11 and 12 at indices 0, 1 and 2.
        for (int i = 0; i < nCount; ++i) {
            CompileModule module;
            module.nId = 10 + i;
            module.strName = L"m" + std::to_wstring(i);
            module.strResult = L"result";
            // A non-empty result and log let the clearing tests tell touched records from
            // untouched ones.
            module.strLog = L"a.log; ";
            module.eStatus = eStatus;
            AddCompileModule(module);
        }
    }

    // Collects the stored statuses in list order, so one vector comparison checks them all.
    static std::vector<BUILD_RESULT_E> Statuses() {
        std::vector<BUILD_RESULT_E> out;
        for (const CompileModule& module : GetAllCompileModules()) {
            out.push_back(module.eStatus);
        }
        return out;
    }
};

TEST(BuildOption, InitialValues) {
    const _BUILD_OPTION_STRU_ options;
    // Eight bytes for eight bool flags; the message names the position of any flag whose default
    // differs.
    EXPECT_EQ(sizeof(options), 8u);
    const bool expected[8] = {true, true, true, false, false, false, false, true};
    const bool actual[8] = {
        options.bCompile, options.bLink,       options.bMakeUpg,          options.bDebug,
        options.bMakeSdk, options.bCompileSdk, options.bIncrementCompile, options.bSaveLog};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(actual[i], expected[i]) << "byte " << i;
    }
}

TEST_F(BuildStateTest, EmptyVectorReadsADefaultRecordAndIgnoresWrites) {
    // With no records, both getters hand back a default record (id -1, status None, enabled)
    // instead of failing.
    const CompileModule module = GetCompileModuleAndClearChanged(0);
    EXPECT_EQ(module.nId, -1);
    EXPECT_EQ(module.eStatus, BUILD_RESULT_NONE);
    EXPECT_TRUE(module.bEnabled);
    EXPECT_EQ(GetCompileModule(0).nId, -1);

    CompileModule written;
    written.nId = 5;
    // A write at index 0 of an empty list does not create a record.
    SetCompileModule(0, written);
    EXPECT_EQ(GetCompileModuleCount(), 0);
}

class OutOfRangeIndex : public BuildStateTest, public ::testing::WithParamInterface<int> {};

// With two records, -1, 2, 3, 1000 and INT_MIN all fall outside [0, 2), and every setter must
// leave both records as AddModules made them.
TEST_P(OutOfRangeIndex, ReadGivesDefaultWriteDoesNothing) {
    AddModules(2);
    EXPECT_EQ(GetCompileModule(GetParam()).nId, -1);
    EXPECT_EQ(GetCompileModuleAndClearChanged(GetParam()).nId, -1);

    CompileModule written;
    written.nId = 99;
    SetCompileModule(GetParam(), written);
    SetCompileModuleStatus(GetParam(), BUILD_RESULT_COMPILE_FAILED);
    SetCompileModuleEnabled(GetParam(), false);
    EXPECT_EQ(GetCompileModuleCount(), 2);
    for (const CompileModule& module : GetAllCompileModules()) {
        EXPECT_NE(module.nId, 99);
        EXPECT_EQ(module.eStatus, BUILD_RESULT_WAIT);
        EXPECT_TRUE(module.bEnabled);
    }
}

// -2147483647 - 1 spells INT_MIN without an overflowing literal, so a negative index is checked
// for not being wrapped into range.
INSTANTIATE_TEST_SUITE_P(Indices, OutOfRangeIndex, ::testing::Values(-1, 2, 3, 1000, -2147483647 - 1));

TEST_F(BuildStateTest, GetAndClearChangedClearsOnlyTheStoredFlag) {
    AddModules(2);
    CompileModule module = GetCompileModule(1);
    module.bChanged = true;
    module.eStatus = BUILD_RESULT_COMPILING;
    SetCompileModule(1, module);

    EXPECT_TRUE(GetCompileModule(1).bChanged);
    // The returned copy still carries bChanged true, so the caller sees the change it consumes;
    // only the stored record has the flag cleared.
    const CompileModule copy = GetCompileModuleAndClearChanged(1);
    EXPECT_TRUE(copy.bChanged);
    EXPECT_EQ(copy.eStatus, BUILD_RESULT_COMPILING);
    EXPECT_FALSE(GetCompileModule(1).bChanged);
}

TEST_F(BuildStateTest, ListsChangeOnlyValidEntriesEachOccurrence) {
    AddModules(3);
    // Indices -1, 3 and 7 are outside a three-record list and are skipped. Index 2 appears twice
    // and 0 once, so records 0 and 2 change while record 1 keeps Wait, its result and its log.
    const UltraCArray_T<int> indices = {-1, 2, 2, 0, 3, 7};
    SetCompileModulesSelected(true, indices);
    SetCompileModulesStatus(BUILD_RESULT_NOT_BUILD, indices);
    ClearModuleResults(indices);
    ClearModuleLogs(indices);

    const std::vector<CompileModule> modules = GetAllCompileModules();
    ASSERT_EQ(modules.size(), 3u);
    const bool touched[3] = {true, false, true};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(modules[i].bSelected, touched[i]) << i;
        EXPECT_EQ(modules[i].eStatus, touched[i] ? BUILD_RESULT_NOT_BUILD : BUILD_RESULT_WAIT) << i;
        EXPECT_EQ(modules[i].strResult.empty(), touched[i]) << i;
        EXPECT_EQ(modules[i].strLog.empty(), touched[i]) << i;
    }

    // Record 2 keeps the selection set above, so the list acts only on the indices it names.
    SetCompileModulesSelected(false, UltraCArray_T<int>{0, 0});
    EXPECT_FALSE(GetCompileModule(0).bSelected);
    EXPECT_TRUE(GetCompileModule(2).bSelected);
}

TEST_F(BuildStateTest, SingleStatusChangesOnlyARecordThatWasPartOfABuild) {
    AddModules(1, BUILD_RESULT_NONE);
    AddModules(1, BUILD_RESULT_WAIT);
    // Record 0 has status None and was never part of a build, so Not Build is ignored for it;
    // record 1, at Wait, takes it.
    SetCompileModuleStatus(0, BUILD_RESULT_NOT_BUILD);
    SetCompileModuleStatus(1, BUILD_RESULT_NOT_BUILD);
    // Enabled is set whatever the status: record 0 is disabled even though its status refused to
    // change.
    SetCompileModuleEnabled(0, false);
    EXPECT_EQ(Statuses(), (std::vector<BUILD_RESULT_E>{BUILD_RESULT_NONE, BUILD_RESULT_NOT_BUILD}));
    EXPECT_FALSE(GetCompileModule(0).bEnabled);
    EXPECT_TRUE(GetCompileModule(1).bEnabled);
}

TEST_F(BuildStateTest, ClearAllResultsAndLogs) {
    AddModules(2);
    ClearAllModuleResults();
    for (const CompileModule& module : GetAllCompileModules()) {
        EXPECT_TRUE(module.strResult.empty());
        // Clearing results must not touch logs, so the log still holds the value AddModules gave
        // it.
        EXPECT_EQ(module.strLog, L"a.log; ");
    }
    ClearAllModuleLogs();
    for (const CompileModule& module : GetAllCompileModules()) {
        EXPECT_TRUE(module.strLog.empty());
    }
}

TEST_F(BuildStateTest, FindByIdReturnsTheFirstMatch) {
    AddModules(3);
    CompileModule duplicate;
    duplicate.nId = 11;
    // A second record with id 11 sits at index 3, yet the lookup returns index 1, the first match.
    // No stored record has id -1, so that lookup finds nothing.
    AddCompileModule(duplicate);
    EXPECT_EQ(FindCompileModuleById(11), 1);
    EXPECT_EQ(FindCompileModuleById(12), 2);
    EXPECT_EQ(FindCompileModuleById(-1), -1);
    EXPECT_EQ(FindCompileModuleById(99), -1);
}

TEST_F(BuildStateTest, ClearRemovesEveryRecord) {
    AddModules(4);
    EXPECT_EQ(GetCompileModuleCount(), 4);
    ClearCompileModules();
    EXPECT_EQ(GetCompileModuleCount(), 0);
}

struct JoinCase {
    std::vector<std::wstring> types;
    std::wstring joined;
};

class JoinProductTypes : public BuildStateTest, public ::testing::WithParamInterface<JoinCase> {};

TEST_P(JoinProductTypes, SemicolonBetweenOnly) {
    g_BuildState.vecProductTypes = GetParam().types;
    EXPECT_EQ(JoinBuildProductTypes(), GetParam().joined);
}

// An empty list joins to an empty string, and an empty type still gets its separator: {"", "STA"}
// gives ";STA".
INSTANTIATE_TEST_SUITE_P(Lists, JoinProductTypes,
                         ::testing::Values(JoinCase{{}, L""}, JoinCase{{L"CCO"}, L"CCO"},
                                           JoinCase{{L"CCO", L"STA"}, L"CCO;STA"},
                                           JoinCase{{L"CCO", L"STA", L"NDM"}, L"CCO;STA;NDM"},
                                           JoinCase{{L"", L"STA"}, L";STA"}));

// A reader thread writes records back while the UI thread refreshes; every access is guarded.
TEST_F(BuildStateTest, ConcurrentCopyOutAndBack) {
    AddModules(8);
    // 500 times over indices 0 to 7, the writer copies a record out, appends to its result and
    // writes it back marked changed. Meanwhile the main thread clears the flag and toggles enabled
    // on the same indices.
    std::thread engine([] {
        for (int round = 0; round < 500; ++round) {
            const int nIndex = round % 8;
            CompileModule module = GetCompileModule(nIndex);
            module.strResult += L"x";
            module.bChanged = true;
            SetCompileModule(nIndex, module);
        }
    });
    for (int round = 0; round < 500; ++round) {
        GetCompileModuleAndClearChanged(round % 8);
        SetCompileModuleEnabled(round % 8, round % 2 == 0);
    }
    // Join first so both loops have finished; neither side adds or removes records, so the count
    // must stay eight.
    engine.join();
    EXPECT_EQ(GetCompileModuleCount(), 8);
}

}  // namespace
