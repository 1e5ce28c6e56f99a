/*
 * Builds and runs the GStreamer pipeline that encodes a clip into an MP4 file. Start makes the
 * muxer and file sink first, then joins a picture branch, an optional sound branch and an optional
 * telemetry branch to the muxer, each fed by an appsrc. The telemetry is queued and ended before
 * the pipeline plays; pictures and sound come in later through the shared inputs, until EndInputs
 * closes them. Teardown stops the pipeline and drops it.
 */
#include "export/clip_encode_pipeline.h"

#include <gst/app/gstappsrc.h>

#include <algorithm>

#include "export/bin_builder.h"
#include "export/export_encoder.h"
#include "export/stop_pipeline.h"

namespace {

// How much the encoder side holds, so the decoding side waits for it instead of filling memory.
// The sound may run ahead by as much as the H.264 encoder holds back (its look-ahead and frame
// threads, over a second at large sizes): the muxer takes sound only as far as it has
// pictures, so a shorter sound queue would stop the decoding, and with it the pictures.
constexpr guint64 kQueuedPictures = 4;
constexpr guint64 kQueuedSoundNs = 10 * GST_SECOND;

void SetProperties(GstElement* element, const std::vector<std::string>& settings) {
    for (const std::string& setting : settings) {
        // Split at the first equals sign, so a value may hold more of them: "a=b=c" sets property
        // a to "b=c". A setting without one is passed over. The value is given as text and
        // GStreamer converts it to the property's own type.
        const size_t equals = setting.find('=');
        if (equals != std::string::npos) {
            gst_util_set_object_arg(G_OBJECT(element), setting.substr(0, equals).c_str(),
                                    setting.substr(equals + 1).c_str());
        }
    }
}

}  // namespace

std::string ClipEncodePipeline::Start(const ClipEncoding& encoding, const std::string& path,
                                      const std::string& indexPath,
                                      const std::vector<TelemetryLine>& lines, int64_t clipMs) {
    pipeline_ = GstElementRef(gst_pipeline_new("export-encoder"));
    if (!pipeline_) {
        return "GStreamer could not make a pipeline.";
    }
    BinBuilder b(pipeline_.get());
    GstElement* mux = b.Add("mp4mux");
    GstElement* file = b.Add("filesink");
    // Add returns null on failure, so this has to be asked before properties are set on the
    // elements. The same check follows each later group of adds.
    if (!b.Ok()) {
        return "The clip cannot be written: " + b.Error() + ".";
    }
    // The index at the front, so the file plays while it is still being downloaded.
    g_object_set(mux, "faststart", TRUE, "faststart-file", indexPath.c_str(), nullptr);
    g_object_set(file, "location", path.c_str(), nullptr);
    b.Link(mux, file);

    // Asks the muxer for a new track pad and links the branch's last element to it. A failed link
    // is recorded in the builder and found by the check after all branches. A timescale of 0
    // leaves the pad's own setting alone.
    auto linkToMux = [&](GstElement* last, const char* padTemplate, guint timescale) {
        if (last == nullptr || mux == nullptr) {
            return;
        }
        GstPadRef sink(gst_element_request_pad_simple(mux, padTemplate));
        GstPadRef src(gst_element_get_static_pad(last, "src"));
        b.LinkPads(src.get(), sink.get());
        if (sink && timescale != 0) {
            g_object_set(sink.get(), "trak-timescale", timescale, nullptr);
        }
    };

    const PictureSize size = encoding.size;
    const std::string rawCaps = "video/x-raw,format=I420,width=" + std::to_string(size.width) +
                                ",height=" + std::to_string(size.height) +
                                ",framerate=" + std::to_string(encoding.fpsNumerator) + "/" +
                                std::to_string(encoding.fpsDenominator) + ",pixel-aspect-ratio=1/1";
    GstElement* video = b.Add("appsrc");
    GstElement* encoder = b.Add(encoding.videoEncoder);
    GstElement* streamCaps = b.AddCaps(VideoStreamCaps(encoding.videoEncoder));
    GstElement* parse = b.Add("h264parse");
    if (!b.Ok()) {
        return "The clip cannot be written: " + b.Error() + ".";
    }
    GstCapsRef caps(gst_caps_from_string(rawCaps.c_str()));
    // I420 takes one and a half bytes a pixel, so at 1280x720 a picture is 1,382,400 bytes and the
    // four queued ones 5,529,600. With block set, a push into a full queue waits until the encoder
    // has taken some. The cast comes first so that the product is worked out in 64 bits.
    g_object_set(video, "caps", caps.get(), "format", GST_FORMAT_TIME, "block", TRUE, "max-bytes",
                 static_cast<guint64>(size.width) * size.height * 3 / 2 * kQueuedPictures, nullptr);
    SetProperties(encoder, VideoEncoderSettings(encoding.videoEncoder, size, encoding.fpsNumerator,
                                                encoding.fpsDenominator));
    b.Link(video, encoder);
    b.Link(encoder, streamCaps);
    b.Link(streamCaps, parse);
    linkToMux(parse, "video_%u", 0);
    inputs_.video = GstElementRef::Share(video);

    if (encoding.sound) {
        GstElement* audio = b.Add("appsrc");
        GstElement* convert = b.Add("audioconvert");
        GstElement* aac = b.Add(encoding.audioEncoder);
        if (!b.Ok()) {
            return "The clip cannot be written: " + b.Error() + ".";
        }
        const std::string soundCaps = "audio/x-raw,format=F32LE,layout=interleaved,rate=" +
                                      std::to_string(encoding.audioRate) +
                                      ",channels=" + std::to_string(encoding.audioChannels);
        GstCapsRef audioCaps(gst_caps_from_string(soundCaps.c_str()));
        // The queue's length in time turned into bytes, at four bytes a sample: 48000 Hz with one
        // channel gives 192,000 bytes a second, so ten seconds are 1,920,000 bytes.
        g_object_set(
            audio, "caps", audioCaps.get(), "format", GST_FORMAT_TIME, "block", TRUE, "max-bytes",
            static_cast<guint64>(gst_util_uint64_scale(
                kQueuedSoundNs,
                static_cast<guint64>(encoding.audioRate) * 4 * encoding.audioChannels, GST_SECOND)),
            nullptr);
        SetProperties(aac, AudioEncoderSettings(encoding.audioEncoder));
        b.Link(audio, convert);
        b.Link(convert, aac);
        linkToMux(aac, "audio_%u", 0);
        inputs_.audio = GstElementRef::Share(audio);
    }

    if (!lines.empty()) {
        GstElement* text = b.Add("appsrc");
        if (!b.Ok()) {
            return "The clip cannot be written: " + b.Error() + ".";
        }
        GstCapsRef textCaps(gst_caps_from_string("text/x-raw,format=utf8"));
        // No byte limit here: all lines are pushed before the pipeline plays, when nothing is
        // taking them out yet.
        g_object_set(text, "caps", textCaps.get(), "format", GST_FORMAT_TIME, "max-bytes",
                     static_cast<guint64>(0), nullptr);
        // Milliseconds, as the card's recordings keep the telemetry times.
        linkToMux(text, "subtitle_%u", 1000);
        text_ = GstElementRef::Share(text);
    }
    // Links return nothing, so a failure in any branch above first shows here, before anything is
    // queued or started.
    if (!b.Ok()) {
        return "The clip cannot be written: " + b.Error() + ".";
    }

    // Each line lasts until the next one, the last until the end of the clip, so the muxer has
    // no gaps to fill with empty samples.
    for (size_t i = 0; i < lines.size(); ++i) {
        const int64_t begin = lines[i].timeMs;
        const int64_t end = i + 1 < lines.size() ? lines[i + 1].timeMs : clipMs;
        // The text is copied into the buffer, so the caller's lines need not outlive this call.
        // The push below takes over the buffer, which is why it is not released here.
        GstBuffer* buffer = gst_buffer_new_memdup(lines[i].text.data(), lines[i].text.size());
        GST_BUFFER_PTS(buffer) = static_cast<GstClockTime>(begin) * GST_MSECOND;
        GST_BUFFER_DTS(buffer) = GST_BUFFER_PTS(buffer);
        // At least 1 ms, for lines that share a time or a last line at or past the clip's end.
        // With lines at 0 and 1000 and a clip of 2500 ms, the durations are 1000 and 1500.
        GST_BUFFER_DURATION(buffer) =
            static_cast<GstClockTime>(std::max<int64_t>(1, end - begin)) * GST_MSECOND;
        if (gst_app_src_push_buffer(GST_APP_SRC(text_.get()), buffer) != GST_FLOW_OK) {
            return "The telemetry lines could not be queued.";
        }
    }
    // Ended at once, since no more lines follow; the muxer needs the end of every track before it
    // can finish the file.
    if (text_) {
        gst_app_src_end_of_stream(GST_APP_SRC(text_.get()));
    }

    bus_ = GstBusRef(gst_element_get_bus(pipeline_.get()));
    if (gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        return "The clip's encoder could not be started.";
    }
    return {};
}

void ClipEncodePipeline::EndInputs() {
    // The telemetry input was already ended in Start, so these are the last ones open. The picture
    // input must exist, so this is called only after a Start that succeeded.
    gst_app_src_end_of_stream(GST_APP_SRC(inputs_.video.get()));
    if (inputs_.audio) {
        gst_app_src_end_of_stream(GST_APP_SRC(inputs_.audio.get()));
    }
}

// The destructor runs this too, so after an explicit call it comes here again with the holders
// already empty.
void ClipEncodePipeline::Teardown() {
    StopPipeline(pipeline_, bus_);
    text_.Reset();
    bus_.Reset();
    pipeline_.Reset();
}
