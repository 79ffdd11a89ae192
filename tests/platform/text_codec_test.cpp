/*
 * Tests the text conversions. CP936 and UTF-8 decoding turn each byte that does not decode into an
 * escape unit (0xFF becomes U+DCFF), and encoding turns that escape back into the byte, so invalid
 * input survives a round trip. UTF-16 output and a block-wise unit search are checked at every
 * place of a block. StreamDecoder takes chunks in a named code set and gives wide or UTF-16 text.
 * It keeps an unfinished character back until the next chunk or Flush, and under UTF-8 it decodes
 * a line that is not UTF-8 as CP936, so the text must not depend on where the stream is cut.
 */
#include "platform/text_codec.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/ascii_runs.h"

namespace {

using platform::AppendUtf16;
using platform::DecodeCp936;
using platform::DecodeUtf8;
using platform::EncodeCp936;
using platform::EncodeUtf8;
using platform::StreamDecoder;

// Reports a refusal as a test failure but still returns what was written, so the caller's
// comparison shows the partial output.
std::string Cp936(std::wstring_view text) {
    std::string out;
    EXPECT_TRUE(EncodeCp936(text, out));
    return out;
}

// A pair known both ways: decoding bytes must give text, and encoding text must give bytes.
struct Cp936Case {
    std::wstring text;
    std::string bytes;
};

class Cp936Known : public ::testing::TestWithParam<Cp936Case> {};

TEST_P(Cp936Known, DecodesAndEncodesBothWays) {
    EXPECT_EQ(DecodeCp936(GetParam().bytes), GetParam().text);
    EXPECT_EQ(Cp936(GetParam().text), GetParam().bytes);
}

// The case with the zero is built with explicit lengths, since a plain literal would end at it;
// the zero must pass both ways. The single byte 0x80 maps to a real character here, not to an
// escape.
INSTANTIATE_TEST_SUITE_P(Texts, Cp936Known,
                         ::testing::Values(Cp936Case{L"", ""},
                                           Cp936Case{L"OV_BUILD := yes ;x", "OV_BUILD := yes ;x"},
                                           Cp936Case{L"\u4e2d\u6587", "\xD6\xD0\xCE\xC4"},
                                           Cp936Case{L"\u20ac", "\x80"},
                                           Cp936Case{L"a\u5de5\u4f5c\u4e2d\uff0cb",
                                                     "a\xB9\xA4\xD7\xF7\xD6\xD0\xA3\xAC"
                                                     "b"},
                                           Cp936Case{std::wstring(L"a\0b", 3), std::string("a\0b", 3)}));

class Cp936Invalid : public ::testing::TestWithParam<std::string> {};

// Decoding turns each byte that does not decode into an escape that EncodeCp936 writes back as
// that same byte, so the input must come back whole.
TEST_P(Cp936Invalid, BytesSurviveARoundTrip) {
    const std::wstring text = DecodeCp936(GetParam());
    EXPECT_EQ(Cp936(text), GetParam());
}

// Covers a lone high byte, a lead byte at the end, a lead byte followed by an ASCII space, a bad
// byte between valid pairs, and a UTF-8 byte-order mark before ASCII.
INSTANTIATE_TEST_SUITE_P(Bytes, Cp936Invalid,
                         ::testing::Values(std::string("\xFF"), std::string("ab\x81"), std::string("\x81 x"),
                                           std::string("\xD6\xD0\xFF\xCE\xC4"),
                                           std::string("\xFE\xFF\xFF\x80"), std::string("\xEF\xBB\xBFkey")));

// 0xFF becomes U+DCFF (0xDC00 + 0xFF), and decoding resumes at the next byte, so D6 D0 still gives
// U+4E2D. In "\x81 " only 0x81 is escaped; the space after it stays a character.
TEST(Cp936, InvalidByteBecomesItsEscapeAndTheRestDecodes) {
    EXPECT_EQ(DecodeCp936("\xFF\xD6\xD0"), L"\xDCFF\u4e2d");
    EXPECT_EQ(DecodeCp936("\x81 "), L"\xDC81 ");
}

// There are 126 leads (0x81..0xFE) and 191 trails (0x40..0xFE), so 24066 pairs. Whether a pair
// decodes to one character or to escapes, the 48132 bytes must encode back to themselves.
TEST(Cp936, EveryTwoByteSequenceRoundTrips) {
    std::string bytes;
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            bytes += static_cast<char>(lead);
            bytes += static_cast<char>(trail);
        }
    }
    // All 256 single bytes follow the pairs, including the zero byte and every lead byte.
    for (int single = 0; single < 0x100; ++single) {
        bytes += static_cast<char>(single);
    }
    EXPECT_EQ(Cp936(DecodeCp936(bytes)), bytes);
}

// Refusal is reported by the return value; what out holds after a refusal is not checked.
TEST(Cp936, CharacterWithoutCp936FormIsRefused) {
    std::string out;
    EXPECT_FALSE(EncodeCp936(L"ok \u0e01", out));
    EXPECT_FALSE(EncodeCp936(L"\U0001F600", out));
}

// Eight threads run 200 conversions each. Each thread counts failures only in its own slot, so no
// slot is shared, and the counts are read only after every join.
TEST(Cp936, ConvertsConcurrently) {
    std::vector<std::thread> threads;
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 200; ++i) {
                std::string out;
                // Also checks an escape in the middle of text: U+DC81 must encode to the single
                // byte 0x81 after the CP936 pair.
                if (DecodeCp936("\xD6\xD0\xFF") != L"\u4e2d\xDCFF" || !EncodeCp936(L"\u6587\xDC81", out) ||
                    out != "\xCE\xC4\x81") {
                    ++failures[t];
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (int count : failures) {
        EXPECT_EQ(count, 0);
    }
}

struct Utf8Case {
    std::string bytes;
    std::wstring text;
};

class Utf8Decode : public ::testing::TestWithParam<Utf8Case> {};

// The same escapes as in CP936: each bad byte b decodes to U+DC00 + b, and encoding turns it back
// into b.
TEST_P(Utf8Decode, DecodesWithEscapesAndRoundTrips) {
    EXPECT_EQ(DecodeUtf8(GetParam().bytes), GetParam().text);
    EXPECT_EQ(EncodeUtf8(GetParam().text), GetParam().bytes);
}

// Per-byte escapes: an overlong form, an encoded surrogate, lead F5 and a truncated sequence each
// give one escape per byte. In "\xE4A", only E4 is escaped and 'A' decodes normally.
INSTANTIATE_TEST_SUITE_P(Bytes, Utf8Decode,
                         ::testing::Values(Utf8Case{"\xE4\xB8\xAD", L"\u4e2d"},
                                           Utf8Case{"\xF0\x9F\x98\x80", L"\U0001F600"},
                                           Utf8Case{"\xC0\x80", L"\xDCC0\xDC80"},            // overlong
                                           Utf8Case{"\xED\xA0\x80", L"\xDCED\xDCA0\xDC80"},  // surrogate
                                           Utf8Case{"\xF5\x80", L"\xDCF5\xDC80"},
                                           Utf8Case{"a\xE4\xB8", L"a\xDCE4\xDCB8"},
                                           Utf8Case{"\xE4"
                                                    "A",
                                                    L"\xDCE4"
                                                    L"A"}));

// Whole blocks, a block's tail and every kind of unit at several places of a block.
TEST(Utf16, CharactersBecomeTheirUnits) {
    // U+1F600 as a UTF-16 literal: the surrogate pair expected wherever the wide text holds that
    // character.
    const std::u16string strPair = u"\U0001F600";
    const struct {
        std::wstring text;
        std::u16string units;
    } kCases[] = {
        {L"", u""},
        {L"plain ascii text of more than sixteen characters\r\n",
         u"plain ascii text of more than sixteen characters\r\n"},
        {L"\u4e2d\u6587", u"\u4e2d\u6587"},
        {L"a\U0001F600b", u"a" + strPair + u"b"},
        {L"\xDCE4 escaped byte", u"\xDCE4 escaped byte"},
        {std::wstring(17, L'x') + L"\U0001F600" + std::wstring(15, L'y'),
         std::u16string(17, u'x') + strPair + std::u16string(15, u'y')},
    };
    // Appending to a non-empty "<" checks that AppendUtf16 adds to units instead of replacing
    // them.
    for (const auto& c : kCases) {
        std::u16string units = u"<";
        AppendUtf16(c.text, units);
        EXPECT_EQ(units, u"<" + c.units);
    }
}

// The search looks at sixteen units at a time: a unit anywhere in or after such a block is found,
// and a search from past it finds the next one or none.
TEST(Utf16, FindUnitAtEveryPlaceOfABlock) {
    // The 41 units are blocks 0..15 and 16..31 plus a 9-unit tail, 32..40. The unit at 40 stays
    // 'a' for the first search past nAt, which must find nothing; then it becomes '\n' and must be
    // found in the tail.
    for (std::size_t nAt = 0; nAt < 40; ++nAt) {
        std::u16string strText(41, u'a');
        strText[nAt] = u'\n';
        EXPECT_EQ(platform::FindUnit(strText, u'\n', 0), nAt);
        EXPECT_EQ(platform::FindUnit(strText, u'\n', nAt + 1), std::u16string_view::npos);
        strText[40] = u'\n';
        EXPECT_EQ(platform::FindUnit(strText, u'\n', nAt + 1), 40u);
    }
    // An empty text searched from 0 finds nothing.
    EXPECT_EQ(platform::FindUnit(u"", u'\n', 0), std::u16string_view::npos);
}

// 0x110000 is one past U+10FFFF, so it has no UTF-16 form and becomes U+FFFD.
TEST(Utf16, CharacterBeyondUnicodeBecomesReplacement) {
    std::u16string units;
    AppendUtf16(std::wstring(1, static_cast<wchar_t>(0x110000)), units);
    EXPECT_EQ(units, u"\uFFFD");
}

// U+D800 is not one of the U+DC00 + byte escapes, so it does not turn into a raw byte; it becomes
// the UTF-8 replacement character.
TEST(Utf8, LoneSurrogateThatIsNoEscapeEncodesAsReplacement) {
    EXPECT_EQ(EncodeUtf8(L"\xD800"), "\xEF\xBF\xBD");
}

// The cases under false each fail for a reason that shows only in the whole text: a tail, a cut,
// an overlong form, a surrogate, or a value out of range.
TEST(Utf8, ValidityOfWholeTexts) {
    const struct {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain ascii", true},
        {"\xE7\x9B\xAE\xE6\xA0\x87", true},
        {"\xF0\x9F\x98\x80", true},
        {"\xC4\xBF\xB1\xEA", false},  // CP936 whose first pair looks like UTF-8
        {"\xE7\x9B", false},          // cut at the end
        {"\xC0\x80", false},          // overlong
        {"\xED\xA0\x80", false},      // a surrogate
        {"\xF4\x90\x80\x80", false},  // beyond U+10FFFF
        {"a\x80", false},
    };
    for (const auto& c : cases) {
        // Printing the bytes names the failing case, since several share a result.
        EXPECT_EQ(platform::IsValidUtf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
    }
}

// The 0xFF before valid UTF-8 must come back as the same byte, so a name that is not UTF-8 still
// reaches the same file.
TEST(FsPath, NamesWithInvalidBytesSurvive) {
    const std::string name = "/tmp/a\xFF\xE4\xB8\xAD";
    EXPECT_EQ(platform::ToFsPath(platform::FromFsPath(name)), name);
}

// The UTF-16 feed gives what the wide feed gives, in UTF-16, however the stream is cut.
void ExpectUtf16FeedAgrees(const std::string& strCodeset, const std::vector<std::string>& vecChunks) {
    // Both decoders get the same chunks: one gives wide text, the other appends UTF-16 after "<".
    // The UTF-16 decoder's Flush returns wide text, so its tail is appended with AppendUtf16.
    StreamDecoder wide(strCodeset);
    StreamDecoder units(strCodeset);
    std::wstring strWide;
    std::u16string strUnits = u"<";
    for (const std::string& strChunk : vecChunks) {
        strWide += wide.Feed(strChunk);
        units.FeedUtf16(strChunk, strUnits);
    }
    strWide += wide.Flush();
    AppendUtf16(units.Flush(), strUnits);
    std::u16string strExpected = u"<";
    AppendUtf16(strWide, strExpected);
    EXPECT_EQ(strUnits, strExpected);
}

// Cuts run from 0 to the size inclusive, so an empty first or second chunk is tried too. Each cut
// inside the 3- or 4-byte character must be held back, not escaped.
TEST(StreamDecoder, CharacterSplitAtEveryPointArrivesWhole) {
    const std::string bytes = "a\xE4\xB8\xAD\xF0\x9F\x98\x80z";
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
        StreamDecoder decoder("UTF-8");
        std::wstring text = decoder.Feed(bytes.substr(0, cut));
        text += decoder.Feed(bytes.substr(cut));
        text += decoder.Flush();
        EXPECT_EQ(text, L"a\u4e2d\U0001F600z") << "cut at " << cut;
        ExpectUtf16FeedAgrees("UTF-8", {bytes.substr(0, cut), bytes.substr(cut)});
    }
}

// E4 B8 is an unfinished character, so the first Feed returns only "ok "; AD in the next chunk
// completes it.
TEST(StreamDecoder, PendingBytesWaitForTheNextChunk) {
    StreamDecoder decoder("UTF-8");
    EXPECT_EQ(decoder.Feed("ok \xE4\xB8"), L"ok ");
    EXPECT_EQ(decoder.Feed("\xAD!"), L"\u4e2d!");
}

// Unlike DecodeUtf8, StreamDecoder gives U+FFFD for a bad byte, not an escape.
TEST(StreamDecoder, InvalidBytesBecomeReplacementAndTheRestSurvives) {
    StreamDecoder decoder("UTF-8");
    // Valid neither in UTF-8 nor in the SDK files' encoding.
    EXPECT_EQ(decoder.Feed("a\xFF"
                           "b\xFF"
                           "c"),
              L"a\uFFFDb\uFFFDc");
}

// Under UTF-8, a line that is not UTF-8 is in the SDK files' encoding (a compiler quoting a source
// line); the lines around it stay UTF-8. However the stream is cut into chunks, the text is the same.
TEST(StreamDecoder, LineThatIsNotUtf8IsTakenAsCp936) {
    // The choice is made per line: in the second case a UTF-8 line, a CP936 line and a UTF-8 line
    // follow each other. In the last case the held CE is still pending at Flush and becomes
    // U+FFFD.
    const struct {
        std::string bytes;
        std::wstring text;
    } cases[] = {
        {"gcc: // \xD6\xD0\xCE\xC4\n", L"gcc: // \u4E2D\u6587\n"},
        {"ok \xC3\xA9\n\xD6\xD0 \xCE\xC4\nnext \xE4\xB8\xAD\n", L"ok \u00E9\n\u4E2D \u6587\nnext \u4E2D\n"},
        {"\xD6\xD0\x81\x40x\n", L"\u4E2D\u4E02x\n"},          // a second byte in the ASCII range
        {"\xD6\xD0\xFF\xCE\xC4\n", L"\u4E2D\uFFFD\u6587\n"},  // a byte valid in neither
        {"\xD6\xD0\xCE\n", L"\u4E2D\uFFFD\n"},                // the line ends inside a character
        {"\xD6\xD0\xCE", L"\u4E2D\uFFFD"},                    // the stream does
    };
    for (const auto& c : cases) {
        for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
            StreamDecoder decoder("UTF-8");
            std::wstring text = decoder.Feed(c.bytes.substr(0, cut));
            text += decoder.Feed(c.bytes.substr(cut));
            text += decoder.Flush();
            EXPECT_EQ(text, c.text) << "cut at " << cut;
            ExpectUtf16FeedAgrees("UTF-8", {c.bytes.substr(0, cut), c.bytes.substr(cut)});
        }
    }
}

// The whole line is taken in CP936 where its first characters looked like UTF-8, as far as the chunk
// holds it; a new line after it is UTF-8 again.
TEST(StreamDecoder, Cp936LineIsDecodedFromItsStart) {
    // Here "\xC4\xBF" alone is valid UTF-8 (U+013F, as the second line shows), but the line goes
    // on with "\xB1\xEA", which is not. So the whole line from "x " is decoded as CP936.
    StreamDecoder decoder("UTF-8");
    EXPECT_EQ(decoder.Feed("x \xC4\xBF\xB1\xEA\n\xC4\xBF\n"), L"x \u76EE\u6807\n\u013F\n");
    // D6 D0 is not UTF-8, so this line, still without its end, is CP936 from here on.
    EXPECT_EQ(decoder.Feed("\xD6\xD0"), L"\u4E2D");
    // The same line goes on, so "\xC4\xBF" before its end is CP936 (U+76EE). After the LF, the
    // same two bytes are UTF-8 again.
    EXPECT_EQ(decoder.Feed("\xCE\xC4 \xC4\xBF\n\xC4\xBF"), L"\u6587 \u76EE\n\u013F");
}

// The zero byte is passed through as U+0000 and does not end the chunk.
TEST(StreamDecoder, ZeroByteDoesNotCutTheChunk) {
    StreamDecoder decoder("UTF-8");
    EXPECT_EQ(decoder.Feed(std::string("a\0b", 3)), std::wstring(L"a\0b", 3));
}

// Flush drops the unfinished bytes as one U+FFFD and leaves the decoder clean, so the next Feed is
// not affected.
TEST(StreamDecoder, FlushTurnsAnUnfinishedCharacterIntoReplacement) {
    StreamDecoder decoder("UTF-8");
    EXPECT_EQ(decoder.Feed("x\xE4\xB8"), L"x");
    EXPECT_EQ(decoder.Flush(), L"\uFFFD");
    EXPECT_EQ(decoder.Feed("y"), L"y");
}

// ASCII runs are taken in bulk: fed whole or byte by byte, a stream decodes to the same text.
TEST(StreamDecoder, ChunkingNeverChangesTheText) {
    // Fed one byte at a time, the decoder cannot tell that a line is not UTF-8 until later bytes
    // come. It must still give the same text as the whole feed; for example, in "a\xE4\xB8b" the
    // 'b' shows E4 B8 is unfinished UTF-8, so the line is CP936.
    const struct {
        std::string bytes;
        std::wstring text;
    } cases[] = {
        {std::string(5000, 'x') + "\xE4\xB8\xAD", std::wstring(5000, L'x') + L"\u4e2d"},
        // Not UTF-8, so the SDK files' encoding: cut short by an ASCII byte, lone continuation bytes.
        {"a\xE4\xB8"
         "b",
         L"a\u6D93b"},
        {"\x80\x80z", L"\u20AC\u20ACz"},
        {"\xF0\x9F\x98\x80\xC3", L"\U0001F600\uFFFD"},  // unfinished at the end
        {"\xED\xA0\x80-", L"\u980E\u20AC-"},            // a surrogate is not UTF-8
    };
    // Each case is fed four ways: whole and byte by byte, to both the wide and the UTF-16 feed.
    for (const auto& c : cases) {
        StreamDecoder whole("UTF-8");
        std::wstring wholeText = whole.Feed(c.bytes);
        wholeText += whole.Flush();
        EXPECT_EQ(wholeText, c.text);
        StreamDecoder bytewise("UTF-8");
        std::wstring text;
        for (const char ch : c.bytes) {
            text += bytewise.Feed(std::string(1, ch));
        }
        text += bytewise.Flush();
        EXPECT_EQ(text, c.text);
        ExpectUtf16FeedAgrees("UTF-8", {c.bytes});
        std::vector<std::string> vecBytes;
        for (const char ch : c.bytes) {
            vecBytes.emplace_back(1, ch);
        }
        ExpectUtf16FeedAgrees("UTF-8", vecBytes);
    }
}

// ASCII is checked eight bytes and widened sixteen at a time: a character anywhere across those blocks,
// or an invalid byte there, decodes as it would alone.
TEST(StreamDecoder, NonAsciiAtEveryPlaceOfABlock) {
    // Moving the odd bytes by 0..40 places puts them at each offset of the 8-byte checks and the
    // 16-byte widening. The 37 bytes after them fill further blocks and a tail.
    const struct {
        std::string bytes;
        std::wstring text;
    } odd[] = {{"\xC3\xA9", L"\u00E9"},
               {"\xE4\xB8\xAD", L"\u4e2d"},
               {"\xF0\x9F\x98\x80", L"\U0001F600"},
               {"\xFF", L"\uFFFD"}};
    for (const auto& c : odd) {
        for (std::size_t nBefore = 0; nBefore <= 40; ++nBefore) {
            StreamDecoder decoder("UTF-8");
            std::wstring text = decoder.Feed(std::string(nBefore, 'a') + c.bytes + std::string(37, 'b'));
            text += decoder.Flush();
            EXPECT_EQ(text, std::wstring(nBefore, L'a') + c.text + std::wstring(37, L'b')) << nBefore;
            ExpectUtf16FeedAgrees("UTF-8", {std::string(nBefore, 'a') + c.bytes + std::string(37, 'b')});
        }
    }
}

// In CP936 the lead CE is held until C4 comes, and FF gives U+FFFD. In the UTF-16 check, a last
// lone 0x81 is left to Flush.
TEST(StreamDecoder, Cp936CharacterSplitBetweenChunks) {
    StreamDecoder decoder("CP936");
    EXPECT_EQ(decoder.Feed("\xD6\xD0\xCE"), L"\u4e2d");
    EXPECT_EQ(decoder.Feed("\xC4\xFF"
                           "a"),
              L"\u6587\uFFFDa");
    ExpectUtf16FeedAgrees("CP936", {"\xD6\xD0\xCE",
                                    "\xC4\xFF"
                                    "a",
                                    "\x81"});
}

// The death test runs its body in a child process, so setting LC_ALL there does not reach the
// other tests. The "threadsafe" style runs the test program again instead of only forking a
// process that may have threads.
TEST(LocaleCodesetDeathTest, PlainCLocaleMeansUtf8) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("LC_ALL", "C", 1);
            std::exit(platform::LocaleCodeset() == "UTF-8" ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The text is pure ASCII, so it is expected to round-trip under whatever code set the run has.
TEST(Locale, RoundTripsUnderTheCurrentCodeset) {
    const std::string bytes = platform::EncodeLocale(L"make: *** Error 2");
    EXPECT_EQ(platform::DecodeLocale(bytes), L"make: *** Error 2");
}

}  // namespace
