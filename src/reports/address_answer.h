#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

class CGps;

// The position of a fix as the address service is asked for it: "lat,lon" in decimal degrees
// with six decimals, independent of the user's locale ("37.387459,121.972363").
std::string AddressPositionText(const CGps& fix);

// The request address: `urlFormat` with the position text in place of its first "%s"; a format
// without one is taken as it is. Nothing else in the format is interpreted, so a "%" of the
// skin's address (an escaped character) reaches the service unchanged.
std::string AddressRequestText(std::string_view urlFormat, std::string_view position);

// What one chunk of the service's answer says about the address: no value when the chunk holds
// no start tag (read on), otherwise the address found in it, empty when its end tag is missing.
// The address is the text between "<formatted_address>" and the first "</formatted_address>"
// after it, without everything up to and including its first space and without trailing white
// space.
std::optional<std::u16string> AddressFromChunk(std::string_view chunk);

// Reads the answer the way it arrives (pieces of any size) in chunks of kChunkSize bytes, so
// that the result depends only on the answer's bytes, not on how the network cut them.
class CAddressAnswerReader {
public:
    static constexpr size_t kChunkSize = 2048;

    // Takes the next bytes of the answer; does nothing once the reader is done.
    void Feed(std::string_view data);
    // The answer ended: the bytes still held form the last chunk.
    void Finish();

    // True once the address is decided: a chunk held the start tag, or the answer ended.
    bool Done() const { return done_; }
    // The address; empty until Done() and when none was found.
    const std::u16string& Address() const { return address_; }

private:
    void Take(std::string_view chunk);

    std::string pending_;
    std::u16string address_;
    bool done_ = false;
};
