#include "platform/text_codec.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/ascii_runs.h"

namespace platform {
namespace {

constexpr wchar_t kEscapeBase = 0xDC00;
constexpr wchar_t kReplacement = 0xFFFD;

bool IsEscape(wchar_t ch) {
    return ch >= 0xDC80 && ch <= 0xDCFF;
}
wchar_t EscapeByte(unsigned char byte) {
    return static_cast<wchar_t>(kEscapeBase + byte);
}

// One iconv descriptor per conversion: nothing is shared between threads.
class Iconv {
  public:
    Iconv(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Iconv() {
        if (IsOpen()) {
            iconv_close(m_cd);
        }
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    bool IsOpen() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t Get() const { return m_cd; }
    void Reset() { iconv(m_cd, nullptr, nullptr, nullptr, nullptr); }

  private:
    iconv_t m_cd;
};

enum class ConvStop { Done, Invalid, Incomplete };

// Converts as much as possible into wide characters; in and inLeft advance past what was used.
ConvStop ConvertToWide(Iconv& cd, const char*& in, std::size_t& inLeft, std::wstring& out) {
    wchar_t buffer[1024];
    while (inLeft > 0) {
        char* inPtr = const_cast<char*>(in);
        char* outPtr = reinterpret_cast<char*>(buffer);
        std::size_t outLeft = sizeof(buffer);
        const std::size_t rc = iconv(cd.Get(), &inPtr, &inLeft, &outPtr, &outLeft);
        const int err = errno;
        in = inPtr;
        out.append(buffer, reinterpret_cast<wchar_t*>(outPtr) - buffer);
        if (rc != static_cast<std::size_t>(-1)) {
            continue;
        }
        if (err == E2BIG) {
            continue;
        }
        return err == EINVAL ? ConvStop::Incomplete : ConvStop::Invalid;
    }
    return ConvStop::Done;
}

// Decodes with iconv; a byte that starts no valid character becomes an escape.
std::wstring DecodeEscaped(const char* codeset, std::string_view bytes) {
    Iconv cd("WCHAR_T", codeset);
    std::wstring out;
    if (!cd.IsOpen()) {
        for (unsigned char byte : bytes) {
            out += byte < 0x80 ? static_cast<wchar_t>(byte) : EscapeByte(byte);
        }
        return out;
    }
    out.reserve(bytes.size());
    const char* in = bytes.data();
    std::size_t inLeft = bytes.size();
    while (inLeft > 0) {
        if (ConvertToWide(cd, in, inLeft, out) == ConvStop::Done) {
            break;
        }
        out += EscapeByte(static_cast<unsigned char>(*in));
        ++in;
        --inLeft;
        cd.Reset();
    }
    return out;
}

// Encodes a run without escapes. With a substitute, an unrepresentable character becomes it;
// without, the run fails.
bool EncodeRun(Iconv& cd, std::wstring_view run, std::string& out, const char* substitute) {
    const char* in = reinterpret_cast<const char*>(run.data());
    std::size_t inLeft = run.size() * sizeof(wchar_t);
    char buffer[4096];
    while (inLeft > 0) {
        char* inPtr = const_cast<char*>(in);
        char* outPtr = buffer;
        std::size_t outLeft = sizeof(buffer);
        const std::size_t rc = iconv(cd.Get(), &inPtr, &inLeft, &outPtr, &outLeft);
        const int err = errno;
        in = inPtr;
        out.append(buffer, outPtr - buffer);
        if (rc != static_cast<std::size_t>(-1) || err == E2BIG) {
            continue;
        }
        if (substitute == nullptr || inLeft < sizeof(wchar_t)) {
            return false;
        }
        out += substitute;
        in += sizeof(wchar_t);
        inLeft -= sizeof(wchar_t);
        cd.Reset();
    }
    char* outPtr = buffer;
    std::size_t outLeft = sizeof(buffer);
    iconv(cd.Get(), nullptr, nullptr, &outPtr, &outLeft);
    out.append(buffer, outPtr - buffer);
    return true;
}

bool EncodeEscaped(const char* codeset, std::wstring_view text, std::string& out, const char* substitute) {
    out.clear();
    Iconv cd(codeset, "WCHAR_T");
    if (!cd.IsOpen()) {
        return false;
    }
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !IsEscape(text[i])) {
            continue;
        }
        if (i > start && !EncodeRun(cd, text.substr(start, i - start), out, substitute)) {
            return false;
        }
        if (i < text.size()) {
            out += static_cast<char>(text[i] - kEscapeBase);
        }
        start = i + 1;
    }
    return true;
}

// Length of the UTF-8 sequence starting at data[0] if it is complete and valid. Otherwise 0 with
// bad set to how many bytes form the invalid part, or 0 with bad 0 when more bytes are needed.
std::size_t Utf8SequenceLength(const unsigned char* data, std::size_t size, std::size_t& bad, char32_t& cp) {
    bad = 0;
    const unsigned char lead = data[0];
    if (lead < 0x80) {
        cp = lead;
        return 1;
    }
    std::size_t need = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        cp = lead & 0x0F;
        lo = lead == 0xE0 ? 0xA0 : 0x80;
        hi = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        cp = lead & 0x07;
        lo = lead == 0xF0 ? 0x90 : 0x80;
        hi = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        bad = 1;
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (k >= size) {
            return 0;
        }
        const unsigned char byte = data[k];
        if (byte < lo || byte > hi) {
            bad = k;
            return 0;
        }
        lo = 0x80;
        hi = 0xBF;
        cp = (cp << 6) | (byte & 0x3F);
    }
    return need + 1;
}

// Decodes UTF-8. An invalid part becomes escapes (escape) or one U+FFFD. With keepTail, an
// incomplete sequence at the end is left unconsumed; the result says how many bytes were used.
std::size_t DecodeUtf8Into(std::string_view bytes, bool escape, bool keepTail, std::wstring& out) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t bad = 0;
        char32_t cp = 0;
        const std::size_t len = Utf8SequenceLength(data + pos, bytes.size() - pos, bad, cp);
        if (len > 0) {
            out += static_cast<wchar_t>(cp);
            pos += len;
            continue;
        }
        if (bad == 0) {
            if (keepTail) {
                return pos;
            }
            bad = bytes.size() - pos;
        }
        if (escape) {
            for (std::size_t k = 0; k < bad; ++k) {
                out += EscapeByte(data[pos + k]);
            }
        } else {
            out += kReplacement;
        }
        pos += bad;
    }
    return pos;
}

bool IsUtf8Name(const std::string& codeset) {
    std::string lower;
    for (char c : codeset) {
        if (c != '-' && c != '_') {
            lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }
    }
    return lower == "utf8";
}

std::string QueryLocaleCodeset() {
    // The environment's locale, read without touching the process-wide one.
    locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (loc == static_cast<locale_t>(0)) {
        return "UTF-8";
    }
    std::string codeset = nl_langinfo_l(CODESET, loc);
    freelocale(loc);
    // C/POSIX report plain ASCII; tools there still write UTF-8.
    if (codeset.empty() || codeset == "ANSI_X3.4-1968" || codeset == "ASCII" || codeset == "US-ASCII") {
        return "UTF-8";
    }
    return codeset;
}

}  // namespace

std::wstring DecodeCp936(std::string_view bytes) {
    return DecodeEscaped("CP936", bytes);
}

bool EncodeCp936(std::wstring_view text, std::string& out) {
    return EncodeEscaped("CP936", text, out, nullptr);
}

std::wstring DecodeUtf8(std::string_view bytes) {
    std::wstring out;
    out.reserve(bytes.size());
    DecodeUtf8Into(bytes, true, false, out);
    return out;
}

std::string EncodeUtf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t wch : text) {
        auto cp = static_cast<char32_t>(wch);
        if (IsEscape(wch)) {
            out += static_cast<char>(cp - kEscapeBase);
            continue;
        }
        if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
            cp = kReplacement;
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

bool IsValidUtf8(std::string_view bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t bad = 0;
        char32_t cp = 0;
        const std::size_t len = Utf8SequenceLength(data + pos, bytes.size() - pos, bad, cp);
        if (len == 0) {
            return false;
        }
        pos += len;
    }
    return true;
}

std::string LocaleCodeset() {
    static const std::string codeset = QueryLocaleCodeset();
    return codeset;
}

std::wstring DecodeLocale(std::string_view bytes) {
    const std::string codeset = LocaleCodeset();
    if (IsUtf8Name(codeset)) {
        return DecodeUtf8(bytes);
    }
    return DecodeEscaped(codeset.c_str(), bytes);
}

std::string EncodeLocale(std::wstring_view text) {
    const std::string codeset = LocaleCodeset();
    if (IsUtf8Name(codeset)) {
        return EncodeUtf8(text);
    }
    std::string out;
    if (!EncodeEscaped(codeset.c_str(), text, out, "?")) {
        return EncodeUtf8(text);
    }
    return out;
}

std::string ToFsPath(std::wstring_view path) {
    return EncodeUtf8(path);
}

std::wstring FromFsPath(std::string_view path) {
    return DecodeUtf8(path);
}

namespace {

// Under UTF-8: whether the current line is not UTF-8 and goes on in the SDK files' encoding up to
// its LF, and the converter for such lines, opened for the first one.
struct Cp936Lines {
    bool bInLine = false;
    std::unique_ptr<Iconv> cd;
};

}  // namespace

struct StreamDecoder::Impl {
    explicit Impl(const std::string& name)
        : codeset(name), utf8(IsUtf8Name(name)), cd("WCHAR_T", name.c_str()) {}

    std::string codeset;
    bool utf8;
    Iconv cd;
    std::string pending;
    Cp936Lines lines;
};

StreamDecoder::StreamDecoder(std::string codeset) : m_pImpl(new Impl(codeset)) {}

StreamDecoder::~StreamDecoder() {
    delete m_pImpl;
}

namespace {

template <class StringT>
void AppendWidened(const unsigned char* data, std::size_t size, StringT& out) {
    const std::size_t start = out.size();
    out.resize(start + size);
    WidenAscii(data, size, out.data() + start);
}

// Decodes complete, valid UTF-8 sequences of a run of non-ASCII bytes. Stops at the first byte
// that starts none (invalid set), or before an unfinished sequence at the end of the stream's bytes
// (atEnd); returns how many bytes were used.
std::size_t DecodeValidUtf8(std::string_view bytes, bool atEnd, std::wstring& out, bool& invalid) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t bad = 0;
        char32_t cp = 0;
        const std::size_t len = Utf8SequenceLength(data + pos, bytes.size() - pos, bad, cp);
        if (len == 0) {
            invalid = bad != 0 || !atEnd;
            return pos;
        }
        out += static_cast<wchar_t>(cp);
        pos += len;
    }
    return pos;
}

void AppendDecoded(const std::wstring& wide, std::wstring& out) {
    out += wide;
}

void AppendDecoded(const std::wstring& wide, std::u16string& out) {
    AppendUtf16(wide, out);
}

// UTF-8 stream text: ASCII runs in bulk, the rest by sequence. Returns how many bytes were used: up
// to an unfinished sequence at the end, left for the next chunk, or up to the first invalid byte.
template <class StringT>
std::size_t DecodeUtf8Stream(std::string_view bytes, StringT& out, bool& invalid) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t pos = 0;
    std::wstring wide;
    while (pos < bytes.size()) {
        const std::size_t ascii = AsciiPrefixLength(data + pos, bytes.size() - pos);
        AppendWidened(data + pos, ascii, out);
        pos += ascii;
        // Up to the next ASCII byte: no sequence goes on past one, so the result is that of the whole.
        std::size_t end = pos;
        while (end < bytes.size() && data[end] >= 0x80) {
            ++end;
        }
        if (end == pos) {
            continue;
        }
        const bool atEnd = end == bytes.size();
        wide.clear();
        const std::size_t used = DecodeValidUtf8(bytes.substr(pos, end - pos), atEnd, wide, invalid);
        AppendDecoded(wide, out);
        pos += used;
        if (invalid || atEnd) {
            break;
        }
    }
    return pos;
}

// How many units the valid UTF-8 bytes gave: one a character, two for one beyond the basic plane
// in UTF-16.
template <class StringT>
std::size_t Utf8Units(std::string_view bytes) {
    std::size_t units = 0;
    for (const char ch : bytes) {
        const auto byte = static_cast<unsigned char>(ch);
        units += (byte & 0xC0) != 0x80 ? 1 : 0;
        if constexpr (sizeof(typename StringT::value_type) == 2) {
            units += byte >= 0xF0 ? 1 : 0;
        }
    }
    return units;
}

// The rest of a line in the SDK files' encoding, from bytes[from] up to its LF. Bytes that are no
// CP936 character either become U+FFFD. Returns where the LF is (the line is done), or, where the
// bytes end first, how far they were used: a character cut at the end waits for the next chunk.
template <class StringT>
std::size_t DecodeCp936Line(Cp936Lines& lines, std::string_view bytes, std::size_t from, StringT& out) {
    if (!lines.cd) {
        lines.cd = std::make_unique<Iconv>("WCHAR_T", "CP936");
    }
    Iconv& cd = *lines.cd;
    const std::size_t lf = bytes.find('\n', from);
    lines.bInLine = lf == std::string_view::npos;
    const std::string_view line = bytes.substr(from, lines.bInLine ? std::string_view::npos : lf - from);
    std::wstring wide;
    const char* in = line.data();
    std::size_t inLeft = line.size();
    while (inLeft > 0) {
        const ConvStop stop = cd.IsOpen() ? ConvertToWide(cd, in, inLeft, wide) : ConvStop::Invalid;
        if (stop == ConvStop::Done || (stop == ConvStop::Incomplete && lines.bInLine)) {
            break;
        }
        wide += static_cast<unsigned char>(*in) < 0x80 ? static_cast<wchar_t>(*in) : kReplacement;
        ++in;
        --inLeft;
        if (cd.IsOpen()) {
            cd.Reset();
        }
    }
    AppendDecoded(wide, out);
    return lines.bInLine ? bytes.size() - inLeft : lf;
}

// Tool output under UTF-8. A line that is not valid UTF-8 is in the SDK files' encoding (a compiler
// quoting a source line): it is decoded as CP936 from its start in these bytes, and so is the rest of
// it in later chunks. What an earlier chunk already gave of it stays as it was.
template <class StringT>
std::size_t DecodeToolText(Cp936Lines& lines, std::string_view bytes, StringT& out) {
    std::size_t pos = lines.bInLine ? DecodeCp936Line(lines, bytes, 0, out) : 0;
    while (!lines.bInLine && pos < bytes.size()) {
        bool invalid = false;
        pos += DecodeUtf8Stream(bytes.substr(pos), out, invalid);
        if (!invalid) {
            break;
        }
        const std::size_t lf = bytes.substr(0, pos).rfind('\n');
        const std::size_t lineStart = lf == std::string_view::npos ? 0 : lf + 1;
        out.resize(out.size() - Utf8Units<StringT>(bytes.substr(lineStart, pos - lineStart)));
        pos = DecodeCp936Line(lines, bytes, lineStart, out);
    }
    return pos;
}

// A chunk after what the last one left incomplete.
template <class StringT>
void FeedUtf8(std::string& pending, Cp936Lines& lines, std::string_view chunk, StringT& out) {
    out.reserve(out.size() + chunk.size() + pending.size());
    if (pending.empty()) {
        // The usual case: nothing carried over, so the chunk is decoded where it lies.
        const std::size_t used = DecodeToolText(lines, chunk, out);
        pending.assign(chunk.substr(used));
        return;
    }
    pending.append(chunk.data(), chunk.size());
    const std::size_t used = DecodeToolText(lines, pending, out);
    pending.erase(0, used);
}

}  // namespace

std::wstring StreamDecoder::Feed(std::string_view chunk) {
    Impl& impl = *m_pImpl;
    std::wstring out;
    if (impl.utf8 || !impl.cd.IsOpen()) {
        FeedUtf8(impl.pending, impl.lines, chunk, out);
        return out;
    }
    out.reserve(chunk.size() + impl.pending.size());
    impl.pending.append(chunk.data(), chunk.size());
    const char* in = impl.pending.data();
    std::size_t inLeft = impl.pending.size();
    while (inLeft > 0) {
        const ConvStop stop = ConvertToWide(impl.cd, in, inLeft, out);
        if (stop != ConvStop::Invalid) {
            break;
        }
        out += kReplacement;
        ++in;
        --inLeft;
        impl.cd.Reset();
    }
    impl.pending.erase(0, impl.pending.size() - inLeft);
    return out;
}

void StreamDecoder::FeedUtf16(std::string_view chunk, std::u16string& out) {
    Impl& impl = *m_pImpl;
    if (impl.utf8 || !impl.cd.IsOpen()) {
        FeedUtf8(impl.pending, impl.lines, chunk, out);
        return;
    }
    AppendUtf16(Feed(chunk), out);
}

std::wstring StreamDecoder::Flush() {
    Impl& impl = *m_pImpl;
    std::wstring out;
    if (!impl.pending.empty()) {
        out += kReplacement;
        impl.pending.clear();
    }
    impl.lines.bInLine = false;
    if (impl.lines.cd) {
        impl.lines.cd->Reset();
    }
    if (impl.cd.IsOpen()) {
        impl.cd.Reset();
    }
    return out;
}

}  // namespace platform
