#include "playback/graph_retirement.h"

#include <QMetaObject>

#include "playback/graph_core.h"
#include "playback/gst_support.h"

CGraphRetirement::CGraphRetirement(QObject* parent) : QObject(parent) {}

CGraphRetirement::~CGraphRetirement() {
    for (Retired& retired : retired_) {
        if (retired.stopper.joinable()) {
            retired.stopper.join();
        }
    }
    retired_.clear();  // the graphs, stopped by now
}

void CGraphRetirement::Retire(std::unique_ptr<CGraphCore> core) {
    if (!core) {
        return;
    }
    GstElementRef pipeline = GstElementRef::Share(core->Pipeline());
    retired_.push_back(Retired{std::move(core), std::thread()});
    Retired* retired = &retired_.back();
    if (!pipeline) {
        Finish(retired);
        return;
    }
    retired->stopper = std::thread([this, retired, pipeline = std::move(pipeline)]() mutable {
        gst_element_set_state(pipeline.get(), GST_STATE_NULL);
        pipeline.Reset();
        // Back on the graph's own thread; a retirement gone by then joined this thread first.
        QMetaObject::invokeMethod(
            this, [this, retired] { Finish(retired); }, Qt::QueuedConnection);
    });
}

void CGraphRetirement::Finish(Retired* retired) {
    if (retired->stopper.joinable()) {
        retired->stopper.join();
    }
    for (auto it = retired_.begin(); it != retired_.end(); ++it) {
        if (&*it == retired) {
            retired_.erase(it);  // the graph's own teardown finds its pipeline stopped
            return;
        }
    }
}
