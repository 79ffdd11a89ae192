#pragma once
// Whether a settings file is text in its encoding. ov.cfg, the product configurations and the version
// header are GBK (code page 936), or UTF-8 with a byte-order mark; the ini may also be UTF-8 without one
// or UTF-16LE with its byte-order mark, as the profile functions read it. Anything else (another byte-order mark, a NUL) would be rewritten
// into garbage, so such a file is refused and left as it is.
#include <string>
#include <string_view>

// Why the bytes are not text ("a UTF-16 byte-order mark", "a NUL byte at offset 12"); empty when they are.
std::wstring NotTextReason(std::string_view bytes, bool bUtf16LeAllowed);

// The refusal of the file at strPath, naming it and saying what to do; empty when it is text or cannot
// be read (whoever reads it tells that).
std::wstring CheckSettingsFileText(const std::wstring& strPath, bool bUtf16LeAllowed = false);
