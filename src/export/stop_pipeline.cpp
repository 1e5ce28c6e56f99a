/*
 * Stops the pipeline before flushing its bus, so messages posted during shutdown go too.
 */
#include "export/stop_pipeline.h"

void StopPipeline(GstElementRef& pipeline, GstBusRef& bus) {
    if (pipeline) {
        gst_element_set_state(pipeline.get(), GST_STATE_NULL);
        if (bus) {
            gst_bus_set_flushing(bus.get(), TRUE);
        }
    }
}
