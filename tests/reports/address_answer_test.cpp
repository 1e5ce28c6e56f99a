#include "reports/address_answer.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "telemetry/gps.h"

namespace {

CGps FixAt(float latitude, float longitude) {
    CGps fix;
    fix.latitude = latitude;
    fix.longitude = longitude;
    return fix;
}

TEST(AddressPosition, DecimalDegreesWithSixDecimalsWhateverTheLocale) {
    struct Case {
        float latitude, longitude;
        const char* text;
    } cases[] = {
        {3723.2475f, 12158.3416f, "37.387459,121.972363"},
        {0.0f, 0.0f, "0.000000,0.000000"},
        {-3352.0000f, -15112.5000f, "-33.866667,-151.208333"},
        {5130.0000f, -7.5000f, "51.500000,-0.125000"},
    };
    // A locale with a decimal comma must not reach the request (it would split the position).
    const char* previous = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    for (const Case& c : cases) {
        EXPECT_EQ(AddressPositionText(FixAt(c.latitude, c.longitude)), c.text) << c.text;
    }
    if (previous != nullptr) {
        std::setlocale(LC_NUMERIC, "C");
    }
}

TEST(AddressPosition, RequestTakesThePositionAtItsFirstSlotOnly) {
    EXPECT_EQ(AddressRequestText("http://h/geo?latlng=%s&x=1", "1.0,2.0"),
              "http://h/geo?latlng=1.0,2.0&x=1");
    // Only the first slot; an escaped character of the address is no format directive.
    EXPECT_EQ(AddressRequestText("http://h/a%20b?p=%s&q=%s%d", "P"), "http://h/a%20b?p=P&q=%s%d");
    EXPECT_EQ(AddressRequestText("http://h/fixed", "P"), "http://h/fixed");
}

TEST(AddressAnswer, OneChunk) {
    struct Case {
        const char* chunk;
        bool decided;
        std::u16string address;
    } cases[] = {
        {"<r><formatted_address>Country Street 12</formatted_address></r>", true, u"Street 12"},
        {"<formatted_address>Seoul</formatted_address>", true, u"Seoul"},
        {"<formatted_address>A  B </formatted_address>", true, u" B"},
        {"<formatted_address>12 Main St\t\r\n </formatted_address>", true, u"Main St"},
        {"<formatted_address></formatted_address>", true, u""},
        {"<formatted_address>Start without its end", true, u""},
        {"<status>ZERO_RESULTS</status>", false, u""},
        {"", false, u""},
        // An end tag before the start tag does not end the address.
        {"</formatted_address><formatted_address>x Road 1</formatted_address>", true, u"Road 1"},
        // The first of several addresses.
        {"<formatted_address>1 First</formatted_address><formatted_address>2 Second"
         "</formatted_address>",
         true, u"First"},
        {"<formatted_address>1 \xEC\x84\x9C\xEC\x9A\xB8 \xEC\xA4\x91\xEA\xB5\xAC"
         "</formatted_address>",
         true, u"\uC11C\uC6B8 \uC911\uAD6C"},
    };
    for (const Case& c : cases) {
        const std::optional<std::u16string> found = AddressFromChunk(c.chunk);
        EXPECT_EQ(found.has_value(), c.decided) << c.chunk;
        EXPECT_EQ(found.value_or(u""), c.address) << c.chunk;
    }
}

// An answer of `before` bytes of padding, then the tagged address.
std::string Answer(size_t before, const std::string& address) {
    return "<?xml?>" + std::string(before, ' ') + "<formatted_address>" + address +
           "</formatted_address>\n";
}

TEST(AddressAnswer, ReaderCutsTheAnswerIntoFixedChunksWhateverThePieces) {
    const size_t kChunk = CAddressAnswerReader::kChunkSize;
    const size_t kPrefix = 7;  // "<?xml?>"
    struct Case {
        std::string answer;
        std::u16string address;
    } cases[] = {
        {Answer(10, "Country Street 12"), u"Street 12"},
        // Both tags in the second chunk.
        {Answer(kChunk, "Country Street 12"), u"Street 12"},
        // The start tag ends the first chunk exactly, its end lies in the second.
        {Answer(kChunk - kPrefix - 19, "Country Street 12"), u""},
        // The start tag itself cut in two.
        {Answer(kChunk - kPrefix - 5, "Country Street 12"), u""},
        // The end tag ends the first chunk exactly.
        {Answer(kChunk - kPrefix - 19 - 17 - 20, "Country Street 12"), u"Street 12"},
        // One byte more: the end tag loses its last character to the next chunk.
        {Answer(kChunk - kPrefix - 19 - 17 - 20 + 1, "Country Street 12"), u""},
        {"<status>OK</status>", u""},
    };
    for (const Case& c : cases) {
        for (size_t piece :
             {size_t{1}, size_t{7}, size_t{1000}, kChunk, kChunk + 1, size_t{100000}}) {
            CAddressAnswerReader reader;
            for (size_t at = 0; at < c.answer.size() && !reader.Done(); at += piece) {
                reader.Feed(std::string_view(c.answer).substr(at, piece));
            }
            reader.Finish();
            EXPECT_TRUE(reader.Done());
            EXPECT_EQ(reader.Address(), c.address)
                << "answer of " << c.answer.size() << " bytes in pieces of " << piece;
        }
    }
}

}  // namespace
