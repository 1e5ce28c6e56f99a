#pragma once

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "playback/gst_support.h"

// Reading exported clips back with the real demuxer and decoder.

// The presentation times (ms) of the video samples of a file's first video track, as the
// demuxer gives them, without decoding, in presentation order.
// A pipeline from its description (its appsink is named "out"); empty when it cannot be made.
inline GstElementRef Launch(const std::string& description) {
    GError* error = nullptr;
    GstElementRef pipeline(gst_parse_launch(description.c_str(), &error));
    if (error != nullptr) {
        g_error_free(error);
    }
    return pipeline;
}

inline std::vector<int64_t> VideoSampleTimes(const std::string& path) {
    std::vector<int64_t> times;
    GstElementRef pipeline = Launch("filesrc location=\"" + path +
                                    "\" ! qtdemux name=d d.video_0 ! appsink name=out sync=false");
    if (!pipeline) {
        return times;
    }
    GstElementRef sink(gst_bin_get_by_name(GST_BIN(pipeline.get()), "out"));
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    for (;;) {
        GstSampleRef sample(
            gst_app_sink_try_pull_sample(GST_APP_SINK(sink.get()), 10 * GST_SECOND));
        if (!sample) {
            break;
        }
        GstBuffer* buffer = gst_sample_get_buffer(sample.get());
        times.push_back(static_cast<int64_t>(GST_BUFFER_PTS(buffer) / GST_MSECOND));
    }
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    std::sort(times.begin(), times.end());  // the samples come in decoding order
    return times;
}

// A decoded picture in grey levels.
struct GreyPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
    bool Empty() const { return pixels.empty(); }
    // Mean absolute difference to `other` over the rectangle.
    double DifferenceIn(const GreyPicture& other, int x, int y, int w, int h) const {
        double sum = 0;
        int count = 0;
        for (int row = y; row < y + h && row < height && row < other.height; ++row) {
            for (int col = x; col < x + w && col < width && col < other.width; ++col) {
                sum += std::abs(int(pixels[size_t(row) * width + col]) -
                                int(other.pixels[size_t(row) * other.width + col]));
                ++count;
            }
        }
        return count > 0 ? sum / count : 0;
    }
};

// The picture of the file's video track `track` shown at `ms`, decoded after an accurate seek.
inline GreyPicture DecodePictureAt(const std::string& path, int64_t ms, int track = 0) {
    GreyPicture picture;
    GstElementRef pipeline = Launch("filesrc location=\"" + path + "\" ! qtdemux name=d d.video_" +
                                    std::to_string(track) +
                                    " ! queue ! avdec_h264 ! videoconvert ! "
                                    "video/x-raw,format=GRAY8 ! appsink name=out sync=false");
    if (!pipeline) {
        return picture;
    }
    GstElementRef sink(gst_bin_get_by_name(GST_BIN(pipeline.get()), "out"));
    gst_element_set_state(pipeline.get(), GST_STATE_PAUSED);
    gst_element_get_state(pipeline.get(), nullptr, nullptr, 10 * GST_SECOND);
    gst_element_seek_simple(pipeline.get(), GST_FORMAT_TIME,
                            static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                            ms * GST_MSECOND);
    gst_element_get_state(pipeline.get(), nullptr, nullptr, 10 * GST_SECOND);
    GstSampleRef sample(gst_app_sink_try_pull_preroll(GST_APP_SINK(sink.get()), 10 * GST_SECOND));
    if (sample) {
        GstStructure* s = gst_caps_get_structure(gst_sample_get_caps(sample.get()), 0);
        gst_structure_get_int(s, "width", &picture.width);
        gst_structure_get_int(s, "height", &picture.height);
        GstMapInfo map;
        GstBuffer* buffer = gst_sample_get_buffer(sample.get());
        if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            // Rows of GRAY8 are padded to four bytes.
            const int stride = (picture.width + 3) / 4 * 4;
            for (int row = 0; row < picture.height; ++row) {
                picture.pixels.insert(picture.pixels.end(), map.data + size_t(row) * stride,
                                      map.data + size_t(row) * stride + picture.width);
            }
            gst_buffer_unmap(buffer, &map);
        }
    }
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return picture;
}
