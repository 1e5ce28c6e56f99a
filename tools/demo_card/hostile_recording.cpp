/*
 * Generates MP4 files whose text track is extreme or contradicts itself, for exercising code that
 * reads recordings. WriteHostileRecording looks a name up in the Writers() table, opens an Output
 * on a temporary path and hands it to the matching writer function. That function fills a
 * TextTables and writes the ftyp box, the media data and finally the moov box that Movie builds
 * from those tables. The file is then closed and renamed to its final path. A new case needs a
 * writer function and a row in Writers().
 */
#include "hostile_recording.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

// The payloads (after version and flags) of a text track's sample tables, written as the
// hostile file wants them: counts need not match what the boxes hold.
struct TextTables {
    // Each string begins with its own entry count, except stsz, which begins with a sample size
    // shared by all samples and then the count. A shared size of 0 means that one size per sample
    // follows.
    std::string stts, stsc, stsz, stco;
};

// Nests the boxes from the inside out, because each box's size field needs its finished payload.
// The timescale of 1000 makes one time unit a millisecond, so an stts delta of 100 spaces samples
// 100 ms apart.
std::string Movie(const TextTables& t) {
    const std::string entry =
        Mp4Box("tx3g", std::string(6, '\0') + Mp4U16(1) + std::string(30, '\0'));
    const std::string stbl =
        Mp4Box("stbl", Mp4FullBox("stsd", 0, Mp4U32(1) + entry) + Mp4FullBox("stts", 0, t.stts) +
                           Mp4FullBox("stsc", 0, t.stsc) + Mp4FullBox("stsz", 0, t.stsz) +
                           Mp4FullBox("stco", 0, t.stco));
    const std::string mdia =
        Mp4Box("mdia",
               Mp4FullBox("mdhd", 0, Mp4U32(0) + Mp4U32(0) + Mp4U32(1000) + Mp4U32(0) + Mp4U32(0)) +
                   Mp4FullBox("hdlr", 0, Mp4U32(0) + "sbtl" + std::string(13, '\0')) +
                   Mp4Box("minf", stbl));
    return Mp4Box("moov", Mp4FullBox("mvhd", 0,
                                     Mp4U32(0) + Mp4U32(0) + Mp4U32(1000) + Mp4U32(0) +
                                         std::string(80, '\0')) +
                              Mp4Box("trak", mdia));
}

const std::string kFtyp = Mp4Box("ftyp", "isom" + Mp4U32(0) + "isom");

class Output {
public:
    // Stream errors stick: after a failed open or write the later writes do nothing, so the
    // writers need not check each call and Close() reports the failure.
    explicit Output(const std::string& path) : out_(path, std::ios::binary | std::ios::trunc) {}
    void Write(const std::string& bytes) {
        out_.write(bytes.data(), std::streamsize(bytes.size()));
    }
    // `count` bytes, each `byte`, written a block at a time.
    void Fill(uint64_t count, char byte) {
        const std::string block(1 << 20, byte);
        for (; count >= block.size(); count -= block.size())
            Write(block);
        // The remainder is shorter than a block and may be empty. For 20,065,537 bytes the loop
        // writes 19 blocks of 1 MiB and this line the last 142,593 bytes.
        Write(block.substr(0, size_t(count)));
    }
    bool Close() {
        // Closing flushes the buffer, so a full disk may show up only here; the state has to be
        // read afterwards.
        out_.close();
        return bool(out_);
    }
    bool Ok() const { return bool(out_); }

private:
    std::ofstream out_;
};

constexpr uint32_t kTwoMillion = 2'000'000;

// Truncates the scaled count but keeps at least 1, so a tiny scale still gives a file with an
// entry in its tables.
uint32_t Scaled(uint64_t value, double scale) {
    return std::max<uint32_t>(1, uint32_t(double(value) * scale));
}

// A 29 MB recording: two million text samples, each declaring 64 KiB but holding no line,
// spread ten bytes apart over 20 MB of zeros.
bool WriteEmptySamples(Output& out, double scale) {
    // Chunk offsets count from the start of the file. ftyp takes 20 bytes and the mdat header 8,
    // so the media begins at 28.
    const uint32_t mdatData = uint32_t(kFtyp.size() + 8);
    const uint32_t samples = Scaled(kTwoMillion, scale);
    const uint32_t spread = samples * 10;
    // A sample is a two-byte text length followed by the text, so this is the largest size the
    // format can express: 65,537 bytes.
    const uint32_t declared = 2 + 0xFFFF;
    std::string stco = Mp4U32(samples);
    stco.reserve(8 + size_t(samples) * 4);
    for (uint32_t i = 0; i < samples; ++i)
        stco += Mp4U32(mdatData + i * 10);
    TextTables t;
    t.stts = Mp4U32(1) + Mp4U32(samples) + Mp4U32(100);
    t.stsc = Mp4U32(1) + Mp4U32(1) + Mp4U32(1) + Mp4U32(1);
    t.stsz = Mp4U32(declared) + Mp4U32(samples);
    t.stco = stco;
    out.Write(kFtyp);
    out.Write(Mp4U32(8 + spread + declared) + "mdat");
    // The extra declared bytes keep even the last sample's full range inside mdat. Every length
    // prefix reads as zero, hence no text.
    out.Fill(spread + declared, '\0');
    out.Write(Movie(t));
    return true;
}

// A few hundred bytes whose tables declare billions of entries and one chunk of as many
// samples as a track may have, each too large for the file.
bool WriteHugeCounts(Output& out, double) {
    const uint32_t mdatData = uint32_t(kFtyp.size() + 8);
    TextTables t;
    t.stts = Mp4U32(0xFFFFFFFFu) + Mp4U32(0xFFFFFFFFu) + Mp4U32(1);
    // Only one entry follows each of the huge counts here, in stts and in stco, so a reader that
    // trusts the count runs past the box.
    t.stsc = Mp4U32(0xFFFFFFFFu) + Mp4U32(1) + Mp4U32(0xFFFFFFFFu) + Mp4U32(1);
    t.stsz = Mp4U32(4000) + Mp4U32(kTwoMillion);
    t.stco = Mp4U32(0xFFFFFFFFu) + Mp4U32(mdatData);
    out.Write(kFtyp);
    out.Write(Mp4Box("mdat", Mp4U16(5) + "hello"));
    out.Write(Movie(t));
    return true;
}

// 256 MiB of empty eight-byte boxes, then the track's few lines and the movie header.
bool WriteTinyBoxes(Output& out, double scale) {
    const std::string lines = "[X:+0.012 Y:-0.981 Z:+0.030]\nG$GPRMC,120000,A";
    const std::string sample = Mp4U16(uint16_t(lines.size())) + lines;
    std::string boxes;
    // Builds 1 MiB of boxes (131,072 times 8 bytes), so boxCount is also the size in MiB. At scale
    // 1 a reader steps over 33,554,432 boxes before it reaches mdat.
    for (int i = 0; i < (1 << 17); ++i)
        boxes += Mp4U32(8) + "free";
    const uint32_t boxCount = Scaled(256, scale);
    const uint64_t mdatData = kFtyp.size() + uint64_t(boxCount) * boxes.size() + 8;
    TextTables t;
    t.stts = Mp4U32(1) + Mp4U32(1) + Mp4U32(100);
    t.stsc = Mp4U32(1) + Mp4U32(1) + Mp4U32(1) + Mp4U32(1);
    t.stsz = Mp4U32(0) + Mp4U32(1) + Mp4U32(uint32_t(sample.size()));
    t.stco = Mp4U32(1) + Mp4U32(uint32_t(mdatData));
    out.Write(kFtyp);
    for (uint32_t i = 0; i < boxCount; ++i)
        out.Write(boxes);
    out.Write(Mp4Box("mdat", sample));
    out.Write(Movie(t));
    return true;
}

// Two million samples of one G-sensor line each, ten to a chunk, with a size table.
bool WriteTable2M(Output& out, double scale) {
    const uint32_t mdatData = uint32_t(kFtyp.size() + 8);
    // Scaling the chunk count and then multiplying by ten keeps every chunk full, so samples / 10
    // below is exact. Scale 0.5 gives 100,000 chunks and 1,000,000 samples.
    const uint32_t samples = Scaled(kTwoMillion / 10, scale) * 10;
    std::string media, stsz = Mp4U32(0) + Mp4U32(samples), stco = Mp4U32(samples / 10);
    char line[64];
    for (uint32_t i = 0; i < samples; ++i) {
        const int length =
            std::snprintf(line, sizeof line, "[X:+0.%03u Y:-0.981 Z:+0.030]", i % 1000);
        // The offset is taken before the sample is appended, so it points at the first of the
        // chunk's ten samples. Each sample is 30 bytes, which puts the chunks at 28, 328, 628 and
        // so on.
        if (i % 10 == 0)
            stco += Mp4U32(mdatData + uint32_t(media.size()));
        media += Mp4U16(uint16_t(length));
        media.append(line, size_t(length));
        stsz += Mp4U32(uint32_t(length + 2));
    }
    TextTables t;
    t.stts = Mp4U32(1) + Mp4U32(samples) + Mp4U32(100);
    t.stsc = Mp4U32(1) + Mp4U32(1) + Mp4U32(10) + Mp4U32(1);
    t.stsz = stsz;
    t.stco = stco;
    out.Write(kFtyp);
    out.Write(Mp4Box("mdat", media));
    out.Write(Movie(t));
    return true;
}

// Two million chunks that all point at the same 64 KiB sample of short lines.
bool WriteOverlapping(Output& out, double scale) {
    const uint32_t mdatData = uint32_t(kFtyp.size() + 8);
    const uint32_t chunks = Scaled(kTwoMillion, scale);
    std::string text;
    // Stops at 9,362 lines of 7 bytes, 65,534 in all, which still fits the 16-bit length. With the
    // prefix the sample is exactly 65,536 bytes.
    while (text.size() + 8 <= 0xFFFF)
        text += "[X:+0]\n";
    const std::string sample = Mp4U16(uint16_t(text.size())) + text;
    std::string stco = Mp4U32(chunks);
    // Repeating one offset makes about 8 MB of file stand for some 131 GB of text at scale 1.
    for (uint32_t i = 0; i < chunks; ++i)
        stco += Mp4U32(mdatData);
    TextTables t;
    t.stts = Mp4U32(1) + Mp4U32(chunks) + Mp4U32(100);
    t.stsc = Mp4U32(1) + Mp4U32(1) + Mp4U32(1) + Mp4U32(1);
    t.stsz = Mp4U32(uint32_t(sample.size())) + Mp4U32(chunks);
    t.stco = stco;
    out.Write(kFtyp);
    out.Write(Mp4Box("mdat", sample));
    out.Write(Movie(t));
    return true;
}

struct Writer {
    HostileRecording file;
    bool (*write)(Output&, double scale);
};

const std::vector<Writer>& Writers() {
    static const std::vector<Writer> writers = {
        {{"empty_samples.mp4", "2 M samples of 64 KiB declared, no line in any"},
         WriteEmptySamples},
        {{"huge_counts.mp4", "tables declaring 4 G entries in a few hundred bytes"},
         WriteHugeCounts},
        {{"tiny_boxes.mp4", "256 MiB of 8-byte boxes before the text and the movie header"},
         WriteTinyBoxes},
        {{"table_2m.mp4", "a 2 M-sample table, one line in each sample"}, WriteTable2M},
        {{"overlapping.mp4", "2 M chunks over the same 64 KiB of short lines"}, WriteOverlapping},
    };
    return writers;
}

}  // namespace

// Big-endian, as MP4 requires: 1000 becomes 00 00 03 E8. The braces build the string from a list
// of characters, so zero bytes are kept.
std::string Mp4U32(uint32_t value) {
    return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

std::string Mp4U16(uint16_t value) {
    return {char(value >> 8), char(value)};
}

// The size field counts its own four bytes and the type's four, so `type` must be exactly four
// characters and the payload must leave the total within 32 bits.
std::string Mp4Box(const char* type, const std::string& payload) {
    return Mp4U32(uint32_t(payload.size() + 8)) + type + payload;
}

std::string Mp4FullBox(const char* type, uint8_t version, const std::string& payload) {
    return Mp4Box(type, std::string(1, char(version)) + std::string(3, '\0') + payload);
}

const std::vector<HostileRecording>& HostileRecordings() {
    static const std::vector<HostileRecording> files = [] {
        // Copies the names and descriptions in table order, leaving the write functions private to
        // this file.
        std::vector<HostileRecording> list;
        for (const Writer& w : Writers())
            list.push_back(w.file);
        return list;
    }();
    return files;
}

bool WriteHostileRecording(const std::string& name, const std::string& path, double scale,
                           std::string* error) {
    for (const Writer& w : Writers()) {
        if (name != w.file.name)
            continue;
        const std::string partial = path + ".part";
        Output out(partial);
        // The order matters: nothing is written to a stream that failed to open, and the file is
        // closed before the rename below, so `path` only receives a completely written file.
        if (!out.Ok() || !w.write(out, scale) || !out.Close()) {
            *error = "cannot write " + partial;
            return false;
        }
        std::error_code failed;
        std::filesystem::rename(partial, path, failed);
        if (failed) {
            *error = "cannot write " + path + ": " + failed.message();
            return false;
        }
        return true;
    }
    *error = "no hostile file is called " + name;
    return false;
}
