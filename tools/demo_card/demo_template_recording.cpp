/*
 * Makes demo camera recordings as MP4 files without running an encoder or muxer for each one.
 * Encode runs a test picture through a GStreamer pipeline once and keeps the coded frames, then
 * ReadMovie has Mux turn them into a scratch MP4 and parses that file into a tree of boxes. Write
 * copies that tree, replaces the tables that depend on the telemetry lines, and puts the file
 * together in memory. Mux is the slower way to a recording, through mp4mux itself. Encode has to
 * succeed before Write or Mux can work, as both rely on the frames, movie and spec it stores.
 */
#include "demo_template_recording.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <tuple>

namespace {

// The deleters let unique_ptr give back one GStreamer reference, so a holder must be given a
// reference of its own. A borrowed pointer needs a ref call first, as Encode does with a sample's
// caps.
struct GstObjectDeleter {
    void operator()(gpointer object) const { gst_object_unref(object); }
};
using ElementHolder = std::unique_ptr<GstElement, GstObjectDeleter>;
using BusHolder = std::unique_ptr<GstBus, GstObjectDeleter>;

struct SampleDeleter {
    void operator()(GstSample* sample) const { gst_sample_unref(sample); }
};
using SampleHolder = std::unique_ptr<GstSample, SampleDeleter>;

struct BufferDeleter {
    void operator()(GstBuffer* buffer) const { gst_buffer_unref(buffer); }
};
using BufferHolder = std::unique_ptr<GstBuffer, BufferDeleter>;

struct MessageDeleter {
    void operator()(GstMessage* message) const { gst_message_unref(message); }
};
using MessageHolder = std::unique_ptr<GstMessage, MessageDeleter>;

struct CapsDeleter {
    void operator()(GstCaps* caps) const { gst_caps_unref(caps); }
};
using CapsHolder = std::unique_ptr<GstCaps, CapsDeleter>;

// The pipeline stays in NULL state when it is let go, whatever stopped it.
struct PipelineStopper {
    // GStreamer requires an element to be in NULL state before its last reference goes. Going to
    // NULL also stops the streaming threads and closes the output file.
    void operator()(GstElement* pipeline) const {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }
};
using RunningPipeline = std::unique_ptr<GstElement, PipelineStopper>;

// Expects an error message, since gst_message_parse_error accepts no other type. The parsed GError
// belongs to the caller, so it is freed once its text has been copied.
std::string ErrorOf(GstMessage* message) {
    GError* gerror = nullptr;
    gst_message_parse_error(message, &gerror, nullptr);
    std::string text =
        std::string("GStreamer reported an error in ") +
        (GST_MESSAGE_SRC(message) ? GST_OBJECT_NAME(GST_MESSAGE_SRC(message)) : "?") + ": " +
        (gerror != nullptr ? gerror->message : "unknown error") + ".";
    if (gerror != nullptr) {
        g_error_free(gerror);
    }
    return text;
}

// Waits for the end of the stream or an error, at most `timeoutMs`.
bool RunToEnd(GstElement* pipeline, int timeoutMs, std::string* error) {
    // A state change may finish later in the streaming threads, so passing this test does not mean
    // the pipeline runs; later failures arrive on the bus below. The pipeline is left playing on
    // return, and the caller stops it by letting go of its RunningPipeline.
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        *error = "The recording pipeline could not be started (is the folder writable?).";
        return false;
    }
    BusHolder bus(gst_element_get_bus(pipeline));
    // Messages of other types are dropped while waiting. A pipeline posts end of stream after its
    // sinks have reached it, so by then the muxer has written its closing tables.
    MessageHolder message(gst_bus_timed_pop_filtered(
        bus.get(), static_cast<GstClockTime>(timeoutMs) * GST_MSECOND,
        static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
    if (!message) {
        *error = "Writing the recording took longer than " + std::to_string(timeoutMs / 1000) +
                 " seconds and was stopped.";
        return false;
    }
    if (GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_ERROR) {
        *error = ErrorOf(message.get());
        return false;
    }
    return true;
}

// Swaps the extension for .part in the same folder, which keeps the later rename within one file
// system. A dot counts only after the last slash: "/a.b/film.mp4" gives "/a.b/film.part", and
// "/a.b/film" also gives "/a.b/film.part" because its last dot belongs to the folder.
std::string PartPath(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    const size_t stem =
        dot != std::string::npos && (slash == std::string::npos || dot > slash) ? dot : path.size();
    return path.substr(0, stem) + ".part";
}

// In Encode this limits the wait for a single frame; in Mux it limits the whole run.
constexpr int kTimeoutMs = 120000;

// Reads a big-endian number, the byte order of MP4: 00 00 01 02 gives 258. Going through uint8_t
// stops bytes of 0x80 and up from being sign-extended into the higher bits. Past the end it gives
// 0, which ParseBoxes rejects as a box size and ReadMovie takes as a count of nothing.
uint32_t ReadU32(const std::string& bytes, size_t at) {
    if (at + 4 > bytes.size()) {
        return 0;
    }
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3]));
}

void PutU32(std::string* bytes, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes->push_back(static_cast<char>((value >> shift) & 0xff));
    }
}

// Overwrites four existing bytes and checks no bounds, so at + 4 must lie within the string.
// Serialise ensures this by writing a placeholder first, Date by testing the payload's length.
void SetU32(std::string* bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        (*bytes)[at + static_cast<size_t>(i)] = static_cast<char>((value >> (24 - 8 * i)) & 0xff);
    }
}

// One box of a movie: a container's children, or a leaf's payload as it stands.
struct Box {
    // The four-character code that follows the size in a box's header.
    std::string type;
    std::string payload;  // leaves only
    std::vector<Box> children;
    bool container = false;

    // Gives the first child of that type, or null. The pointer leads into the children vector and
    // is invalid once that vector grows or the box is destroyed.
    Box* Child(const std::string& wanted) {
        for (Box& child : children) {
            if (child.type == wanted) {
                return &child;
            }
        }
        return nullptr;
    }
    // Appends the box to the output. Its size is known only after the children are written, so a
    // zero holds the place and is patched at the end. The size counts the 8 header bytes: a leaf
    // with 12 bytes of payload is written as size 20.
    void Serialise(std::string* out) const {
        const size_t at = out->size();
        PutU32(out, 0);
        out->append(type);
        if (container) {
            for (const Box& child : children) {
                child.Serialise(out);
            }
        } else {
            out->append(payload);
        }
        SetU32(out, at, static_cast<uint32_t>(out->size() - at));
    }
};

// Only boxes whose payload is purely child boxes belong here. Other types stay leaves and are
// written back byte for byte, so a box this code does not understand survives the round trip.
bool IsContainer(const std::string& type) {
    return type == "moov" || type == "trak" || type == "mdia" || type == "minf" || type == "stbl" ||
           type == "dinf" || type == "edts";
}

// The boxes of bytes [at, end); false when a box does not fit.
bool ParseBoxes(const std::string& bytes, size_t at, size_t end, std::vector<Box>* boxes) {
    // A box needs at least its 8-byte header. One to seven bytes left over end the loop with at
    // short of end, and the result is false; an empty range is fine and adds nothing.
    while (at + 8 <= end) {
        const uint32_t size = ReadU32(bytes, at);
        // Sizes below 8 include the format's special values 0 (up to the end of the file) and 1 (a
        // 64-bit size follows), so files using those are refused. The test also guarantees that
        // the loop moves forward.
        if (size < 8 || at + size > end) {
            return false;
        }
        Box box;
        box.type = bytes.substr(at + 4, 4);
        box.container = IsContainer(box.type);
        if (box.container) {
            if (!ParseBoxes(bytes, at + 8, at + size, &box.children)) {
                return false;
            }
        } else {
            box.payload = bytes.substr(at + 8, size - 8);
        }
        boxes->push_back(std::move(box));
        at += size;
    }
    return at == end;
}

// The handler type tells what a track carries, such as "vide" for video. It sits at byte 8 of the
// hdlr payload, after version and flags and a reserved number. The result is empty when the path
// or the bytes are not there.
std::string HandlerOf(Box& trak) {
    Box* mdia = trak.Child("mdia");
    Box* hdlr = mdia != nullptr ? mdia->Child("hdlr") : nullptr;
    return hdlr != nullptr && hdlr->payload.size() >= 12 ? hdlr->payload.substr(8, 4) : "";
}

// Walks mdia, minf and stbl down to one sample table. Null means that some step was missing;
// otherwise the pointer leads into trak, so changing its payload changes that movie.
Box* TableOf(Box& trak, const char* type) {
    Box* mdia = trak.Child("mdia");
    Box* minf = mdia != nullptr ? mdia->Child("minf") : nullptr;
    Box* stbl = minf != nullptr ? minf->Child("stbl") : nullptr;
    return stbl != nullptr ? stbl->Child(type) : nullptr;
}

// A full box's payload: version and flags 0, then the numbers.
std::string Table(const std::vector<uint32_t>& numbers) {
    std::string payload;
    PutU32(&payload, 0);
    for (const uint32_t n : numbers) {
        PutU32(&payload, n);
    }
    return payload;
}

// Seconds from 1904 (the movie's clock) of a local time.
uint32_t MovieSeconds(const DemoLocalTime& t) {
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    // A negative value lets mktime work out whether daylight saving applies on that date. The
    // result depends on the time zone of the process.
    tm.tm_isdst = -1;
    // The 66 years from 1904 to 1970 hold 17 leap days: (66 * 365 + 17) * 86400 = 2082844800. The
    // unsigned 32-bit sum has room for dates until early 2040.
    constexpr int64_t k1904To1970 = 2082844800;
    return static_cast<uint32_t>(static_cast<int64_t>(std::mktime(&tm)) + k1904To1970);
}

// The creation and modification times of a movie, track or media header.
void Date(Box* header, uint32_t seconds) {
    // A null header is accepted, so callers can pass the result of Child directly. Twelve bytes
    // cover version and flags plus the two times written below.
    if (header == nullptr || header->payload.size() < 12) {
        return;
    }
    // Version 0 keeps both times as 32-bit numbers at bytes 4 and 8. Version 1 uses 64-bit times
    // with other offsets, so such a header is left as it is.
    if (header->payload[0] == 0) {
        SetU32(&header->payload, 4, seconds);
        SetU32(&header->payload, 8, seconds);
    }
}

}  // namespace

// What ReadMovie keeps of the scratch file. The tracks are held as indexes rather than pointers so
// that they also fit the copy of moov that Write makes.
struct DemoRecordingTemplate::Movie {
    std::string ftyp;       // the file type box, whole
    Box moov;               // the muxer's movie
    std::string videoData;  // every coded frame, in order
    size_t videoTrak = 0;   // the tracks' places among the movie's children
    size_t textTrak = 0;
};

// The input for Mux, which may run more than once. The caps come from the first sample and carry
// the H.264 stream description the muxer needs.
struct DemoRecordingTemplate::CodedFrames {
    std::vector<BufferHolder> frames;  // coded frames timed from 0, in decoding order
    CapsHolder caps;
};

DemoRecordingTemplate::DemoRecordingTemplate() = default;
// Defined after Movie and CodedFrames, so that both are complete types where their holders are
// destroyed.
DemoRecordingTemplate::~DemoRecordingTemplate() = default;

// The frame count is rounded up to cover the whole duration: 2500 ms at 15 fps is 37.5 frames, so
// (37500 + 999) / 1000 gives 38. With bframes=0 frames are decoded in the order they are shown,
// avc is the H.264 layout MP4 stores, and sync=false delivers frames as fast as they are coded
// instead of in real time.
bool DemoRecordingTemplate::Encode(const DemoTemplateSpec& spec, std::string* error) {
    const std::vector<std::string> missing = MissingDemoElements(DemoSound::kNone);
    if (!missing.empty()) {
        *error =
            "GStreamer elements needed for the recording are missing: " + missing.front() + ".";
        return false;
    }
    // Stored before the frames are made because ReadMovie and Mux take the duration from it.
    spec_ = spec;
    const bool rear = spec.channel == DemoChannel::kRear;
    // The picture says which camera it is; the coded frames are the same in every recording,
    // so it shows no clock.
    const std::string description =
        "videotestsrc num-buffers=" +
        std::to_string((static_cast<int64_t>(spec.durationMs) * spec.fps + 999) / 1000) +
        " pattern=" + (rear ? "ball" : "smpte") +
        " ! video/x-raw,format=I420,width=" + std::to_string(spec.width) +
        ",height=" + std::to_string(spec.height) + ",framerate=" + std::to_string(spec.fps) +
        "/1,pixel-aspect-ratio=1/1 ! timeoverlay text=" + (rear ? "REAR" : "FRONT") +
        " shaded-background=true halignment=left valignment=top ! videoconvert ! "
        "x264enc speed-preset=ultrafast bframes=0 key-int-max=" +
        std::to_string(std::max(1, spec.fps * 10)) +
        " pass=quant quantizer=36 ! h264parse ! video/x-h264,stream-format=avc,alignment=au ! "
        "appsink name=frames sync=false";
    GError* gerror = nullptr;
    GstElement* parsed = gst_parse_launch(description.c_str(), &gerror);
    // gst_parse_launch can return a partly built pipeline along with an error. That counts as a
    // failure here, and the partial pipeline has to be released too.
    if (gerror != nullptr) {
        *error =
            std::string("The template recording could not be set up: ") + gerror->message + ".";
        g_error_free(gerror);
        if (parsed != nullptr) {
            gst_object_unref(parsed);
        }
        return false;
    }
    RunningPipeline pipeline(parsed);
    ElementHolder sink(gst_bin_get_by_name(GST_BIN(pipeline.get()), "frames"));
    if (gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        *error = "The template recording could not be started.";
        return false;
    }
    auto frames = std::make_unique<CodedFrames>();
    for (;;) {
        SampleHolder sample(
            gst_app_sink_try_pull_sample(GST_APP_SINK(sink.get()), kTimeoutMs * GST_MSECOND));
        // Null means either end of stream or a timeout; the check after the loop tells them apart.
        if (!sample) {
            break;
        }
        if (!frames->caps) {
            frames->caps.reset(gst_caps_ref(gst_sample_get_caps(sample.get())));
        }
        // The encoder's times lie far from 0 in a segment of its own; the muxer of a recording
        // wants them from the recording's start.
        const GstSegment* segment = gst_sample_get_segment(sample.get());
        // The copy has its own timestamps, which can then be rewritten without touching a buffer
        // others may still hold. The coded bytes themselves need not be duplicated for this.
        GstBuffer* frame = gst_buffer_copy(gst_sample_get_buffer(sample.get()));
        const GstClockTime pts = GST_BUFFER_PTS(frame);
        const GstClockTime dts = GST_BUFFER_DTS_IS_VALID(frame) ? GST_BUFFER_DTS(frame) : pts;
        // Running time is counted from the segment's start. In a plain segment starting at 3600 s,
        // a frame stamped 3600.04 s becomes 0.04 s.
        GST_BUFFER_PTS(frame) = gst_segment_to_running_time(segment, GST_FORMAT_TIME, pts);
        GST_BUFFER_DTS(frame) = gst_segment_to_running_time(segment, GST_FORMAT_TIME, dts);
        frames->frames.emplace_back(frame);
    }
    if (!gst_app_sink_is_eos(GST_APP_SINK(sink.get())) || frames->frames.empty()) {
        *error = "The template recording's video could not be encoded.";
        return false;
    }
    // Has to come before ReadMovie, whose call to Mux reads the frames from here.
    frames_ = std::move(frames);
    return ReadMovie(error);
}

bool DemoRecordingTemplate::ReadMovie(std::string* error) {
    // The muxer's own file of the frames with a telemetry track as long as the video, as the
    // shape every recording's movie takes.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tark-template-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so from here on pattern holds the real folder
    // name.
    if (::mkdtemp(pattern.data()) == nullptr) {
        *error = "Cannot make a folder for the template recording.";
        return false;
    }
    const std::string file = pattern + "/template.mp4";
    std::vector<DemoTelemetryLine> lines;
    // The text and the number of these lines do not matter, since Write replaces the tables they
    // lead to. They make the muxer create a telemetry track that spans the video: 1000 ms gives
    // ten lines, from 0 to 900.
    for (int ms = 0; ms < spec_.durationMs; ms += 100) {
        lines.push_back({ms, "[X:+0.00 Y:-0.50 Z:+0.00]"});
    }
    const bool muxed = Mux(file, lines, error);
    std::string bytes;
    if (muxed) {
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::error_code ignored;
    // Removed before the result of Mux is looked at, so the folder goes on failure as well. The
    // error_code form reports a failed removal without throwing, and it is ignored because the
    // bytes are already in memory.
    std::filesystem::remove_all(pattern, ignored);
    if (!muxed) {
        return false;
    }
    std::vector<Box> top;
    auto movie = std::make_unique<Movie>();
    const auto fail = [&] {
        *error = "The template recording's movie could not be read back.";
        return false;
    };
    if (!ParseBoxes(bytes, 0, bytes.size(), &top)) {
        return fail();
    }
    // The mdat box is passed over here; its frames are taken from bytes further down, because the
    // chunk offsets count from the start of the file.
    for (Box& box : top) {
        if (box.type == "ftyp") {
            box.Serialise(&movie->ftyp);
        } else if (box.type == "moov") {
            movie->moov = std::move(box);
        }
    }
    bool video = false;
    bool text = false;
    for (size_t i = 0; i < movie->moov.children.size(); ++i) {
        Box& trak = movie->moov.children[i];
        if (trak.type != "trak") {
            continue;
        }
        const std::string handler = HandlerOf(trak);
        if (handler == "vide") {
            movie->videoTrak = i;
            video = true;
        } else if (handler == "sbtl" || handler == "text") {
            movie->textTrak = i;
            text = true;
        }
    }
    // This also catches a file without a moov box, whose empty list of children leaves both flags
    // false.
    if (movie->ftyp.empty() || !video || !text) {
        return fail();
    }
    // The frames' bytes by the video track's tables: sizes, chunks and samples per chunk.
    Box& trak = movie->moov.children[movie->videoTrak];
    Box* stsz = TableOf(trak, "stsz");
    Box* stsc = TableOf(trak, "stsc");
    Box* stco = TableOf(trak, "stco");
    // A nonzero number at byte 4 of stsz would mean one common size and no list of sizes, which
    // the loop below needs. A file with 64-bit chunk offsets has no stco and fails here as well.
    if (stsz == nullptr || stsc == nullptr || stco == nullptr || ReadU32(stsz->payload, 4) != 0) {
        return fail();
    }
    const uint32_t samples = ReadU32(stsz->payload, 8);
    const uint32_t chunks = ReadU32(stco->payload, 4);
    const uint32_t runs = ReadU32(stsc->payload, 4);
    uint32_t sample = 0;
    for (uint32_t chunk = 0; chunk < chunks; ++chunk) {
        uint32_t perChunk = 0;
        for (uint32_t r = 0; r < runs; ++r) {
            // Each stsc run takes 12 bytes: first chunk, samples per chunk, description index.
            // Chunks count from 1, and the last run starting at or before a chunk applies. With
            // runs (1, 3) and (4, 2) and five chunks, chunks 1 to 3 hold three samples and chunks
            // 4 and 5 hold two, 13 in all.
            if (ReadU32(stsc->payload, 8 + 12 * r) <= chunk + 1) {
                perChunk = ReadU32(stsc->payload, 12 + 12 * r);
            }
        }
        size_t at = ReadU32(stco->payload, 8 + 4 * chunk);
        // sample runs on across chunks, because the size table is one list for the whole track.
        for (uint32_t k = 0; k < perChunk && sample < samples; ++k, ++sample) {
            const uint32_t size = ReadU32(stsz->payload, 12 + 4 * sample);
            if (at + size > bytes.size()) {
                return fail();
            }
            movie->videoData.append(bytes, at, size);
            at += size;
        }
    }
    // The chunks must account for exactly the frames in the size table, or videoData would not
    // match the tables kept in moov.
    if (sample != samples) {
        return fail();
    }
    // One chunk of all the frames from here on.
    stsc->payload = Table({1, 1, samples, 1});
    // Stored last, so a failed read leaves movie_ as it was.
    movie_ = std::move(movie);
    return true;
}

bool DemoRecordingTemplate::Write(const std::string& path,
                                  const std::vector<DemoTelemetryLine>& lines,
                                  const DemoLocalTime& start, std::string* error) const {
    if (!movie_) {
        *error = "The template recording has not been encoded.";
        return false;
    }
    // The telemetry samples: each line with its length in front, lasting until the next.
    std::string textData;
    // Holds the number of runs first, filled in after the loop, then pairs of count and duration.
    // Lines at 0, 100, 200 and 350 ms in a 450 ms recording last 100, 100, 150 and 100 ms, which
    // gives {3, 2, 100, 1, 150, 1, 100}.
    std::vector<uint32_t> stts{0};
    // The leading 0 says that there is no common size, so a size for each sample follows the
    // count.
    std::vector<uint32_t> stsz{0, static_cast<uint32_t>(lines.size())};
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i].text;
        // The length is two big-endian bytes, so a line can have at most 65535 bytes. A three-byte
        // line is stored as 00 03 and its text, and its size entry is 5.
        textData.push_back(static_cast<char>((line.size() >> 8) & 0xff));
        textData.push_back(static_cast<char>(line.size() & 0xff));
        textData.append(line);
        stsz.push_back(static_cast<uint32_t>(line.size() + 2));
        const int64_t end = i + 1 < lines.size() ? lines[i + 1].timeMs : spec_.durationMs;
        // Milliseconds fit as they are because Mux gives the telemetry track a timescale of 1000.
        // Lines with equal or falling times still get a duration of 1.
        const auto duration = static_cast<uint32_t>(std::max<int64_t>(1, end - lines[i].timeMs));
        // The size test keeps the leading run count from being taken for a duration on the first
        // line.
        if (stts.size() > 1 && stts.back() == duration) {
            ++stts[stts.size() - 2];
        } else {
            stts.push_back(1);
            stts.push_back(duration);
        }
    }
    stts[0] = static_cast<uint32_t>((stts.size() - 1) / 2);
    // A full copy, so the template stays unchanged for the next recording.
    Box moov = movie_->moov;
    // The file is laid out as ftyp, the 8-byte mdat header, video, telemetry, then moov. With a
    // 32-byte ftyp and 5000 bytes of video, the video starts at 40 and the telemetry at 5040. As
    // moov comes last, its varying length shifts neither offset.
    const uint32_t videoAt = static_cast<uint32_t>(movie_->ftyp.size() + 8);
    const uint32_t textAt = videoAt + static_cast<uint32_t>(movie_->videoData.size());
    Box& video = moov.children[movie_->videoTrak];
    Box& text = moov.children[movie_->textTrak];
    // ReadMovie has checked that this table exists and has set the matching stsc to one chunk. The
    // video's sizes and timings do not depend on file positions, so they stay as the muxer wrote
    // them.
    TableOf(video, "stco")->payload = Table({1, videoAt});
    Box* textStts = TableOf(text, "stts");
    Box* textStsc = TableOf(text, "stsc");
    Box* textStsz = TableOf(text, "stsz");
    Box* textStco = TableOf(text, "stco");
    // ReadMovie checks only the video track's tables, so those of the telemetry track are checked
    // here.
    if (textStts == nullptr || textStsc == nullptr || textStsz == nullptr || textStco == nullptr) {
        *error = "The template recording has no telemetry tables.";
        return false;
    }
    textStts->payload = Table(stts);
    // One run: from chunk 1, every line in that chunk, with sample description 1.
    textStsc->payload = Table({1, 1, static_cast<uint32_t>(lines.size()), 1});
    textStsz->payload = Table(stsz);
    textStco->payload = Table({1, textAt});
    // Dated by the recording, so one seed always gives the same bytes.
    const uint32_t dated = MovieSeconds(start);
    // Only the dates change in the headers. Their durations stay those of the template, which was
    // made for the same spec_.durationMs.
    Date(moov.Child("mvhd"), dated);
    for (Box* trak : {&video, &text}) {
        Date(trak->Child("tkhd"), dated);
        if (Box* mdia = trak->Child("mdia")) {
            Date(mdia->Child("mdhd"), dated);
        }
    }
    std::string file = movie_->ftyp;
    // The size includes the header itself: 5000 bytes of video and 300 of telemetry give 5308.
    PutU32(&file, static_cast<uint32_t>(8 + movie_->videoData.size() + textData.size()));
    file.append("mdat");
    file.append(movie_->videoData);
    file.append(textData);
    moov.Serialise(&file);

    const std::string partPath = PartPath(path);
    {
        std::ofstream out(partPath, std::ios::binary | std::ios::trunc);
        out.write(file.data(), static_cast<std::streamsize>(file.size()));
        // Closing flushes the buffered bytes, so a full disk shows up in the test below and not
        // after the rename.
        out.close();
        if (!out) {
            ::unlink(partPath.c_str());
            *error = "Cannot write the recording " + path + ".";
            return false;
        }
    }
    // The rename replaces an existing file in one step, so a reader of path does not see a
    // half-written recording.
    if (std::rename(partPath.c_str(), path.c_str()) != 0) {
        ::unlink(partPath.c_str());
        *error = "The finished recording could not be moved to " + path + ".";
        return false;
    }
    return true;
}

bool DemoRecordingTemplate::Mux(const std::string& path,
                                const std::vector<DemoTelemetryLine>& lines,
                                std::string* error) const {
    if (!frames_) {
        *error = "The template recording has not been encoded.";
        return false;
    }
    const std::string partPath = PartPath(path);
    RunningPipeline pipeline(gst_pipeline_new(nullptr));
    GstElement* video = gst_element_factory_make("appsrc", nullptr);
    GstElement* text = gst_element_factory_make("appsrc", nullptr);
    GstElement* mux = gst_element_factory_make("mp4mux", nullptr);
    GstElement* sink = gst_element_factory_make("filesink", nullptr);
    // These elements are not in the pipeline yet, so the ones that were made have to be released
    // by hand. Once added, they belong to the pipeline.
    if (video == nullptr || text == nullptr || mux == nullptr || sink == nullptr) {
        for (GstElement* made : {video, text, mux, sink}) {
            if (made != nullptr) {
                gst_object_unref(made);
            }
        }
        *error = "The GStreamer elements of a recording could not be created.";
        return false;
    }
    gst_bin_add_many(GST_BIN(pipeline.get()), video, text, mux, sink, nullptr);
    g_object_set(sink, "location", partPath.c_str(), nullptr);
    // A max-bytes of 0 lifts the queue limit; the whole recording is queued before the pipeline
    // starts to drain it.
    g_object_set(video, "caps", frames_->caps.get(), "format", GST_FORMAT_TIME, "max-bytes",
                 G_GUINT64_CONSTANT(0), nullptr);
    CapsHolder textCaps(gst_caps_from_string("text/x-raw,format=utf8"));
    g_object_set(text, "caps", textCaps.get(), "format", GST_FORMAT_TIME, "max-bytes",
                 G_GUINT64_CONSTANT(0), nullptr);
    bool linked = gst_element_link(mux, sink);
    // A timescale of 0 leaves the muxer's own choice for video. The 1000 for telemetry makes its
    // table count in milliseconds, which Write relies on.
    for (const auto& [source, pad, timescale] :
         {std::tuple{video, "video_%u", 0u}, std::tuple{text, "subtitle_%u", 1000u}}) {
        GstPad* sinkPad = gst_element_request_pad_simple(mux, pad);
        GstPad* srcPad = gst_element_get_static_pad(source, "src");
        linked = linked && sinkPad != nullptr && srcPad != nullptr &&
                 gst_pad_link(srcPad, sinkPad) == GST_PAD_LINK_OK;
        if (linked && timescale != 0) {
            g_object_set(sinkPad, "trak-timescale", timescale, nullptr);
        }
        // Both pad calls return a reference, which is dropped whether or not linking worked; the
        // pads themselves stay with their elements.
        if (srcPad != nullptr) {
            gst_object_unref(srcPad);
        }
        if (sinkPad != nullptr) {
            gst_object_unref(sinkPad);
        }
    }
    if (!linked) {
        *error = "The streams of a recording could not be connected to the muxer.";
        return false;
    }
    bool queued = true;
    for (const BufferHolder& frame : frames_->frames) {
        GstBuffer* buffer = frame.get();
        // Pushing takes over a reference, so an extra one is passed and the frame stays in frames_
        // for another run.
        queued = queued &&
                 gst_app_src_push_buffer(GST_APP_SRC(video), gst_buffer_ref(buffer)) == GST_FLOW_OK;
    }
    // Each line lasts until the next one, so the muxer has no gaps to fill with empty samples.
    for (size_t i = 0; i < lines.size(); ++i) {
        const int64_t begin = lines[i].timeMs;
        const int64_t end = i + 1 < lines.size() ? lines[i + 1].timeMs : spec_.durationMs;
        // The text is copied because lines belongs to the caller. It goes in without a length in
        // front, as mp4mux adds that itself.
        GstBuffer* buffer = gst_buffer_new_memdup(lines[i].text.data(), lines[i].text.size());
        GST_BUFFER_PTS(buffer) = begin * GST_MSECOND;
        GST_BUFFER_DTS(buffer) = begin * GST_MSECOND;
        GST_BUFFER_DURATION(buffer) = std::max<int64_t>(1, end - begin) * GST_MSECOND;
        queued = queued && gst_app_src_push_buffer(GST_APP_SRC(text), buffer) == GST_FLOW_OK;
    }
    // Both sources must end, or the muxer would keep waiting for more data and RunToEnd would time
    // out.
    gst_app_src_end_of_stream(GST_APP_SRC(video));
    gst_app_src_end_of_stream(GST_APP_SRC(text));
    bool ok = queued && RunToEnd(pipeline.get(), kTimeoutMs, error);
    if (!queued) {
        *error = "The recording's frames could not be queued.";
    }
    // Stopping the pipeline closes the part file, so this has to happen before it is renamed or
    // removed.
    pipeline.reset();
    if (ok && std::rename(partPath.c_str(), path.c_str()) != 0) {
        *error = "The finished recording could not be moved to " + path + ".";
        ok = false;
    }
    if (!ok) {
        ::unlink(partPath.c_str());
    }
    return ok;
}
