#pragma once

#include <gst/gst.h>

#include <string>

// Adds elements to a bin and links them, keeping the first failure for one report. The bin
// owns what it holds; the pointers handed out are the bin's.
class BinBuilder {
public:
    explicit BinBuilder(GstElement* bin) : bin_(bin) {}

    GstElement* Add(const std::string& factory);
    GstElement* AddCaps(const std::string& capsText);
    // `name` must be unique in the bin: two sources of one kind carry the same name.
    GstElement* AddExisting(GstElement* element, const char* name);
    void Link(GstElement* a, GstElement* b);
    void LinkPads(GstPad* src, GstPad* sink);
    void LinkPadTo(GstPad* src, GstElement* element);
    void Fail(const std::string& message);
    bool Ok() const { return error_.empty(); }
    const std::string& Error() const { return error_; }

private:
    GstElement* bin_;
    std::string error_;
};
