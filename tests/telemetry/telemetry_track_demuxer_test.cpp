/*
 * Writes a 2.5 second demo recording, collects its text samples through a GStreamer pipeline and
 * expects the track reader to give the same lines at the same times. The demuxed text is first
 * brought to the reader's form: trailing NULs and LFs go, and samples left empty are dropped. Both
 * sides then hold pairs of milliseconds and text, compared as whole lists.
 */
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "demo_recording.h"
#include "playback/gst_support.h"
#include "telemetry/telemetry_track_reader.h"
#include "text_track_movie.h"

namespace {

// The times of the reader are those the demuxer gives the text samples on playback.
TEST(TelemetryTrackReader, MatchesTheDemuxerOnARecording) {
    ASSERT_TRUE(EnsureGstInitialised());
    const std::string dir = TempDir();
    DemoRecordingSpec spec;
    spec.path = dir + "/clip.mp4";
    spec.durationMs = 2500;
    spec.width = 96;
    spec.height = 64;
    spec.fps = 10;
    std::string error;
    ASSERT_TRUE(WriteDemoRecording(spec, &error)) << error;

    GError* parseError = nullptr;
    GstElement* pipeline =
        gst_parse_launch(("filesrc location=" + spec.path +
                          " ! qtdemux name=d d.subtitle_0 ! appsink name=text sync=false")
                             .c_str(),
                         &parseError);
    ASSERT_NE(pipeline, nullptr);
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "text");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    Lines demuxed;
    // The pull gives null at the end of the stream and also after five seconds without a sample,
    // so a stalled pipeline ends the loop too.
    while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 5 * GST_SECOND)) {
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            std::string text(reinterpret_cast<const char*>(map.data), map.size);
            while (!text.empty() && (text.back() == '\0' || text.back() == '\n'))
                text.pop_back();
            if (!text.empty())
                demuxed.emplace_back(int(GST_BUFFER_PTS(buffer) / GST_MSECOND), text);
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);

    CTelemetryTrackReader reader;
    ASSERT_TRUE(reader.OpenFile(spec.path));
    const Lines read = ReadAll(reader);
    // Two empty lists would compare equal, so this keeps the next check from passing on nothing.
    EXPECT_FALSE(read.empty());
    EXPECT_EQ(read, demuxed);
    std::filesystem::remove_all(dir);
}

}  // namespace
