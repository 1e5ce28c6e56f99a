/*
 * Builds the request for the address of a GPS fix and picks the address out of the service's
 * answer. CAddressAnswerReader gathers the incoming bytes into chunks of a fixed size and searches
 * each with AddressFromChunk until one gives a result or Finish ends the reading.
 */
#include "reports/address_answer.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "foundation/text_codec.h"
#include "telemetry/gps.h"

namespace {

constexpr std::u16string_view kStartTag = u"<formatted_address>";
constexpr std::u16string_view kEndTag = u"</formatted_address>";

// "%f" of the C locale: the user's locale must not turn the decimal point into a comma, which
// would also split the position in two at the service.
std::string SixDecimals(double value) {
    char text[64];
    const std::to_chars_result result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
    // Fixed notation of a huge value can need more than the buffer holds; to_chars then reports an
    // error.
    if (result.ec != std::errc()) {
        return "0.000000";
    }
    return std::string(text, result.ptr);
}

bool IsWhiteSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
}

}  // namespace

std::string AddressPositionText(const CGps& fix) {
    const double latitude = NmeaToDegrees(static_cast<double>(fix.latitude) * 0.01);
    const double longitude = NmeaToDegrees(static_cast<double>(fix.longitude) * 0.01);
    return SixDecimals(latitude) + "," + SixDecimals(longitude);
}

std::string AddressRequestText(std::string_view urlFormat, std::string_view position) {
    std::string url(urlFormat);
    // A plain replacement of the first "%s", not printf formatting, so other percent signs in the
    // URL stay as they are.
    const size_t slot = url.find("%s");
    if (slot != std::string::npos) {
        url.replace(slot, 2, position);
    }
    return url;
}

// Empty optional: no opening tag here, keep reading. An empty string is a result too and ends the
// reading.
std::optional<std::u16string> AddressFromChunk(std::string_view chunk) {
    const std::u16string text = Utf8ToUtf16(chunk);
    const size_t start = text.find(kStartTag);
    if (start == std::u16string::npos) {
        return std::nullopt;
    }
    const size_t from = start + kStartTag.size();
    const size_t end = text.find(kEndTag, from);
    if (end == std::u16string::npos) {
        return std::u16string();
    }
    std::u16string address = text.substr(from, end - from);
    // Drops the first word with its space: "AAA BBB CCC" becomes "BBB CCC". Text without a space
    // stays whole.
    const size_t space = address.find(u' ');
    if (space != std::u16string::npos) {
        address.erase(0, space + 1);
    }
    size_t keep = address.size();
    while (keep > 0 && IsWhiteSpace(address[keep - 1])) {
        --keep;
    }
    address.resize(keep);
    return address;
}

void CAddressAnswerReader::Feed(std::string_view data) {
    while (!done_ && !data.empty()) {
        // Never zero, since a full buffer is emptied at once; the loop therefore always advances.
        const size_t take = std::min(data.size(), kChunkSize - pending_.size());
        pending_.append(data.substr(0, take));
        data.remove_prefix(take);
        if (pending_.size() == kChunkSize) {
            Take(pending_);
            pending_.clear();
        }
    }
}

// Searches the last, shorter chunk; data fed afterwards is ignored.
void CAddressAnswerReader::Finish() {
    if (!done_ && !pending_.empty()) {
        Take(pending_);
    }
    pending_.clear();
    done_ = true;
}

void CAddressAnswerReader::Take(std::string_view chunk) {
    if (std::optional<std::u16string> found = AddressFromChunk(chunk)) {
        address_ = std::move(*found);
        done_ = true;
    }
}
