/*
 * Makes GStreamer elements by factory name, puts them in one bin and links them, recording a
 * failure instead of throwing. After a failed Add the caller holds null, which Link passes over,
 * so a run of adds and links can be followed by one Ok check, as long as no element is used
 * directly before it.
 */
#include "export/bin_builder.h"

#include "playback/gst_support.h"

GstElement* BinBuilder::Add(const std::string& factory) {
    GstElementRef element = MakeElement(factory.c_str(), nullptr);
    if (!element) {
        Fail("the GStreamer element \"" + factory + "\" is not installed");
        return nullptr;
    }
    // The bin keeps its own reference, so the returned pointer outlives the local holder.
    gst_bin_add(GST_BIN(bin_), element.get());
    return element.get();
}

GstElement* BinBuilder::AddCaps(const std::string& capsText) {
    GstElement* filter = Add("capsfilter");
    if (filter != nullptr) {
        GstCapsRef caps(gst_caps_from_string(capsText.c_str()));
        g_object_set(filter, "caps", caps.get(), nullptr);
    }
    return filter;
}

GstElement* BinBuilder::AddExisting(GstElement* element, const char* name) {
    if (element != nullptr) {
        gst_object_set_name(GST_OBJECT(element), name);
    }
    if (element != nullptr && !gst_bin_add(GST_BIN(bin_), element)) {
        Fail("a source could not be put in the pipeline");
    }
    return element;
}

void BinBuilder::Link(GstElement* a, GstElement* b) {
    if (a != nullptr && b != nullptr && !gst_element_link(a, b)) {
        Fail(std::string("could not link ") + GST_ELEMENT_NAME(a) + " to " + GST_ELEMENT_NAME(b));
    }
}

void BinBuilder::LinkPads(GstPad* src, GstPad* sink) {
    if (src == nullptr || sink == nullptr || gst_pad_link(src, sink) != GST_PAD_LINK_OK) {
        Fail("could not connect a stream");
    }
}

void BinBuilder::LinkPadTo(GstPad* src, GstElement* element) {
    if (element == nullptr) {
        return;
    }
    GstPadRef sink(gst_element_get_static_pad(element, "sink"));
    LinkPads(src, sink.get());
}

void BinBuilder::Fail(const std::string& message) {
    // Later failures are often consequences of the first, so they do not replace it.
    if (error_.empty()) {
        error_ = message;
    }
}
