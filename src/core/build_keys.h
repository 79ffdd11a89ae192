#pragma once
// The ov.cfg keys a build runs with, as one list checked at the start of every build: the SDK's
// makefiles read each of them, so a key without its line, or one whose line holds a value other than
// the window shows, would build a firmware other than the one asked for.
#include <string>
#include <vector>

struct BuildKey {
    std::wstring strKey;
    std::wstring strValue;  // what the build runs with
    // Empty for a key the build writes itself at its start (only its line must be there); otherwise
    // what the window shows, for the message when ov.cfg holds another value.
    std::wstring strShown;
};

// "," before, between and after the product types: the value of OV_SELECT_PRODUCT_TYPE_LIST.
std::wstring SelectedProductTypesValue(const std::vector<std::wstring>& vecTypes);

// The keys the build writes at its start from the product and the build options: the project, the
// product types, the debug and the save-log switches.
std::vector<BuildKey> KeysWrittenAtBuildStart();

// The first key ov.cfg has no line of, or (one the build does not write) whose line holds another
// value, told in strWhat; false when every key has its line and agrees, or ov.cfg cannot be read
// (the build's own writes then tell why).
bool FindBuildKeyFault(const std::vector<BuildKey>& vecKeys, std::wstring& strWhat);
