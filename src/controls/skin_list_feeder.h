#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <cstddef>
#include <functional>
#include <vector>

#include "controls/list_item_record.h"

class CSkinListCtrl;

// Puts prepared items into a skinned list a slice at a time, one slice per turn of the event
// loop, so that a list of many thousand items never holds the window up for long. The first
// slice goes in at once, so a short list is complete when Start returns.
class CSkinListFeeder : public QObject {
    Q_OBJECT
public:
    explicit CSkinListFeeder(CSkinListCtrl* list);

    // Makes item `index` (0 <= index < count) when its slice comes.
    using Source = std::function<ListItemRecord(size_t index)>;

    // Appends `records` after the items the list has (see CSkinListCtrl::AddItems); what an
    // earlier start still had to put in is dropped.
    void Start(std::vector<ListItemRecord> records);
    // The same for `count` records made by `source` as their slices come, so that the making
    // is spread over the turns too.
    void Start(size_t count, Source source);
    // Drops what is still to come.
    void Cancel();
    // Puts all that is still to come in now.
    void Finish();
    bool Running() const { return next_ < count_; }

signals:
    // The last slice is in.
    void Finished();

private:
    void FeedSlice();
    void Feed(size_t count);

    CSkinListCtrl* list_;
    Source source_;
    size_t count_ = 0;
    size_t next_ = 0;
    QTimer timer_;
};
