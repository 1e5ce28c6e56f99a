#pragma once

#include "playback/gst_support.h"

// Stops a pipeline for good: NULL joins its streaming threads, and the messages left on its bus,
// which hold their senders, are dropped.
void StopPipeline(GstElementRef& pipeline, GstBusRef& bus);
