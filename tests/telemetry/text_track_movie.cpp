/*
 * Builds a small MP4 in memory, byte by byte, from a list of texts and durations, and reads tracks
 * back through the line reader. MakeMovie lays the samples out first, because the chunk table
 * needs their final offsets, and then nests the boxes from the inside out. ReadAll drives a reader
 * until it reports its end and gives the lines it collected.
 */
#include "text_track_movie.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>

#include "hostile_recording.h"

std::string MakeMovie(const MovieSpec& spec) {
    std::string media;
    std::vector<uint32_t> sizes;
    for (const TextSample& s : spec.samples) {
        // A timed-text sample is a 16-bit length followed by the text, so an empty text still
        // takes two bytes and 65535 bytes is the longest that fits.
        const std::string sample = Mp4U16(uint16_t(s.text.size())) + s.text;
        sizes.push_back(uint32_t(sample.size()));
        media += sample;
    }
    const std::string ftyp = Mp4Box("ftyp", "isom" + Mp4U32(0) + "isom");
    // The 8 steps over the size and type fields of the mdat box, which follows ftyp directly.
    const uint32_t mediaStart = uint32_t(ftyp.size() + 8);

    std::string stts;
    for (const TextSample& s : spec.samples)
        stts += Mp4U32(1) + Mp4U32(s.duration);
    std::string stsz, stco;
    for (uint32_t size : sizes)
        stsz += Mp4U32(size);
    uint32_t offset = mediaStart;
    uint32_t chunks = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
        // Only the first sample of a chunk gets an offset. With two samples a chunk, sizes 5, 2
        // and 7 and a start at 28, the chunks lie at 28 and 35.
        if (i % spec.samplesPerChunk == 0) {
            stco += Mp4U32(offset);
            ++chunks;
        }
        offset += sizes[i];
    }
    const std::string entry =
        Mp4Box("tx3g", std::string(6, '\0') + Mp4U16(1) + std::string(30, '\0'));
    const std::string stbl = Mp4Box(
        "stbl",
        Mp4FullBox("stsd", 0, Mp4U32(1) + entry) +
            Mp4FullBox("stts", 0, Mp4U32(uint32_t(spec.samples.size())) + stts) +
            Mp4FullBox("stsc", 0,
                       Mp4U32(1) + Mp4U32(1) + Mp4U32(uint32_t(spec.samplesPerChunk)) + Mp4U32(1)) +
            Mp4FullBox("stsz", 0, Mp4U32(0) + Mp4U32(uint32_t(sizes.size())) + stsz) +
            Mp4FullBox("stco", 0, Mp4U32(chunks) + stco));
    const std::string mdia = Mp4Box(
        "mdia", Mp4FullBox("mdhd", 0,
                           Mp4U32(0) + Mp4U32(0) + Mp4U32(spec.timescale) + Mp4U32(0) + Mp4U32(0)) +
                    Mp4FullBox("hdlr", 0, Mp4U32(0) + "sbtl" + std::string(13, '\0')) +
                    Mp4Box("minf", stbl));
    std::string edts;
    // The mark is -2 because -1 has a meaning of its own in an edit list. Without an edit list
    // emptyEdit has no effect.
    if (spec.mediaStart != -2) {
        std::string entries;
        uint32_t count = 0;
        if (spec.emptyEdit) {
            // A media time of -1 makes this an empty edit, and 0x10000 is a rate of 1.0 in 16.16
            // fixed point.
            entries += Mp4U32(spec.emptyEdit) + Mp4U32(0xFFFFFFFFu) + Mp4U32(0x10000);
            ++count;
        }
        entries += Mp4U32(1000) + Mp4U32(uint32_t(spec.mediaStart)) + Mp4U32(0x10000);
        ++count;
        edts = Mp4Box("edts", Mp4FullBox("elst", 0, Mp4U32(count) + entries));
    }
    // A sound track first, so the reader has to pick the text track by its description.
    const std::string other = Mp4Box(
        "trak",
        Mp4Box(
            "mdia",
            Mp4FullBox("mdhd", 0, Mp4U32(0) + Mp4U32(0) + Mp4U32(44100) + Mp4U32(0) + Mp4U32(0)) +
                Mp4Box("minf",
                       Mp4Box("stbl",
                              Mp4FullBox("stsd", 0,
                                         Mp4U32(1) + Mp4Box("mp4a", std::string(28, '\0')))))));
    const std::string moov =
        Mp4Box("moov", Mp4FullBox("mvhd", 0,
                                  Mp4U32(0) + Mp4U32(0) + Mp4U32(spec.movieTimescale) + Mp4U32(0) +
                                      std::string(80, '\0')) +
                           other + Mp4Box("trak", edts + mdia));
    return ftyp + Mp4Box("mdat", media) + moov;
}

Lines ReadAll(CTelemetryTrackReader& reader, int capacity) {
    std::vector<std::pair<int, std::string>> lines;
    // The fill is 'x' so that zeroed memory cannot stand in for a terminator the reader did not
    // write.
    std::vector<char> buffer(size_t(capacity) + 1, 'x');
    for (int guard = 0; guard < 10000000; ++guard) {
        int size = capacity, timeMs = -1;
        const int result = reader.ReadLine(buffer.data(), &size, &timeMs);
        if (result == CTelemetryTrackReader::kSampleWithoutLine)
            continue;
        if (result != 0) {
            EXPECT_EQ(result, 38);
            break;
        }
        EXPECT_EQ(size_t(size), std::strlen(buffer.data()));
        lines.emplace_back(timeMs, buffer.data());
    }
    return lines;
}

std::string TempDir() {
    std::string dir = (std::filesystem::temp_directory_path() / "tark-reader-XXXXXX").string();
    EXPECT_NE(::mkdtemp(dir.data()), nullptr);
    return dir;
}
