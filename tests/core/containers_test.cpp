/*
 * Tests UltraCArray_T, an indexed array with Add, InsertAt, RemoveAt, Append and ElementAt, and
 * CMapArray, whose records can also be found by a string key. Arrays copy in full, so a nested
 * array in a copy is independent of the original. Out-of-range GetAt, SetAt and RemoveAt throw
 * std::out_of_range and leave the array as it was. CMapArray refuses a duplicate key with -1, uses
 * a record's DefaultKey when given no key, and compares keys case-sensitively.
 */
#include "core/containers.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "core/menu_item_info.h"

namespace {

using StringArray = UltraCArray_T<std::wstring>;

StringArray Strings(std::initializer_list<std::wstring> items) {
    return StringArray(items);
}

TEST(UltraCArray, AssigningThreeOverFiveLeavesExactlyThree) {
    StringArray target = Strings({L"1", L"2", L"3", L"4", L"5"});
    const StringArray source = Strings({L"a", L"b", L"c"});
    // Assigning three items over five must shrink the target, not overwrite the first three and
    // keep the rest.
    target = source;
    EXPECT_EQ(target, source);
    target.Copy(Strings({L"x"}));
    EXPECT_EQ(target.GetSize(), 1);
}

TEST(UltraCArray, NestedArraysAreCopiedToTheirFullDepth) {
    UltraCArray_T<StringArray> lines;
    StringArray line = Strings({L"0", L"drv", L"/sdk/drv", L"0", L"0"});
    lines.Add(line);
    // Changing the local line after Add leaves the stored element as it was, so Add stores its own
    // copy.
    line.SetAt(1, L"changed");
    EXPECT_EQ(lines[0][1], L"drv");

    UltraCArray_T<StringArray> copy = lines;
    copy.ElementAt(0).SetAt(1, L"copy");
    EXPECT_EQ(lines.GetAt(0).GetAt(1), L"drv");
    EXPECT_EQ(copy[0][1], L"copy");
}

TEST(UltraCArray, FrameworkArrayOperations) {
    UltraCArray_T<int> arr;
    EXPECT_EQ(arr.Add(10), 0);
    EXPECT_EQ(arr.Add(20), 1);
    arr.InsertAt(1, 15);
    arr.InsertAt(5, 99);  // beyond the end: the array grows with default elements first
    EXPECT_EQ(arr.GetSize(), 6);
    EXPECT_EQ(arr[3], 0);
    EXPECT_EQ(arr[5], 99);
    // The array is 10, 15, 20, 0, 0, 99; removing two from index 3 drops both zeros and leaves 10,
    // 15, 20, 99.
    arr.RemoveAt(3, 2);
    EXPECT_EQ(arr.GetSize(), 4);
    EXPECT_EQ(arr[0], 10);
    EXPECT_EQ(arr[1], 15);
    EXPECT_EQ(arr[2], 20);
    EXPECT_EQ(arr[3], 99);
    UltraCArray_T<int> more;
    more.Add(1);
    // Append returns the index of its first added item, 4 for one item onto four. Appending the
    // array to itself adds its five items once, starting at 5, for ten in all.
    EXPECT_EQ(arr.Append(more), 4);
    EXPECT_EQ(arr.Append(arr), 5);
    EXPECT_EQ(arr.GetSize(), 10);
    arr.ElementAt(0) = 11;
    EXPECT_EQ(arr.GetAt(0), 11);
    arr.RemoveAll();
    EXPECT_TRUE(arr.IsEmpty());
}

TEST(UltraCArray, OutOfRangeAccessThrows) {
    UltraCArray_T<int> arr;
    arr.Add(1);
    EXPECT_THROW(arr.GetAt(1), std::out_of_range);
    EXPECT_THROW(arr.GetAt(-1), std::out_of_range);
    EXPECT_THROW(arr.SetAt(2, 0), std::out_of_range);
    // Removing two items from a one-item array throws instead of removing what exists, and the
    // size shows nothing changed.
    EXPECT_THROW(arr.RemoveAt(0, 2), std::out_of_range);
    EXPECT_EQ(arr.GetSize(), 1);
}

struct GridColumn {
    std::wstring strTitle;
    int nWidth = 0;
    // Serves as the key when Add is given none.
    std::wstring DefaultKey() const { return strTitle; }
};

TEST(CMapArray, DuplicateKeyIsRefusedAndChangesNothing) {
    CMapArray<GridColumn> columns;
    EXPECT_EQ(columns.Add({L"Status", 80}, L"k"), 0);
    EXPECT_EQ(columns.Add({L"Name", 120}, L"k"), -1);
    EXPECT_EQ(columns.GetSize(), 1);
    EXPECT_EQ(columns[0].strTitle, L"Status");
    EXPECT_EQ(columns.FindIndex(L"k"), 0);
    EXPECT_EQ(columns.GetKeyAt(0), L"k");
    // A key index past the end gives an empty key instead of throwing.
    EXPECT_EQ(columns.GetKeyAt(1), L"");
}

TEST(CMapArray, EmptyKeyTakesTheRecordsDefaultKey) {
    CMapArray<_MENU_ITEM_INFO_STRU_> products;
    // No key is given, so each item's id in decimal is its key: beta's is "31003", and gamma, with
    // the same id, is refused.
    EXPECT_EQ(products.Add({L"alpha", 31002, true}), 0);
    EXPECT_EQ(products.Add({L"beta", 31003, false}), 1);
    EXPECT_EQ(products.Add({L"gamma", 31003, false}), -1);
    EXPECT_EQ(products.FindIndex(L"31003"), 1);
    EXPECT_EQ(products.GetAt(1).strName, L"beta");

    CMapArray<GridColumn> columns;
    EXPECT_EQ(columns.Add({L"Name", 1}), 0);
    EXPECT_EQ(columns.Add({L"Name", 2}), -1);
    EXPECT_EQ(columns.GetSize(), 1);
}

TEST(CMapArray, KeysDifferingInCaseAreDifferentKeys) {
    CMapArray<_MENU_ITEM_INFO_STRU_> products;
    EXPECT_EQ(products.Add({L"a", 1, false}, L"Prod"), 0);
    EXPECT_EQ(products.Add({L"b", 2, false}, L"prod"), 1);
    int nIndex = -1;
    EXPECT_TRUE(products.Lookup(L"prod", nIndex));
    EXPECT_EQ(nIndex, 1);
    // A failed lookup also resets the index to -1, overwriting the 1 found before.
    EXPECT_FALSE(products.Lookup(L"PROD", nIndex));
    EXPECT_EQ(nIndex, -1);
}

TEST(MenuItemInfo, DefaultKeyIsTheIdInDecimal) {
    const _MENU_ITEM_INFO_STRU_ item;
    EXPECT_EQ(item.nId, -1);
    EXPECT_FALSE(item.bChecked);
    EXPECT_EQ(item.DefaultKey(), L"-1");
}

}  // namespace
