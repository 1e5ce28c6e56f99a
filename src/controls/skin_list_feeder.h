#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <cstddef>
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

    // Appends `records` after the items the list has (see CSkinListCtrl::AddItems); what an
    // earlier start still had to put in is dropped.
    void Start(std::vector<ListItemRecord> records);
    // Drops what is still to come.
    void Cancel();
    // Puts all that is still to come in now.
    void Finish();
    bool Running() const { return next_ < pending_.size(); }
    // The records still to come (in order), for owners that read the whole list.
    size_t PendingCount() const { return pending_.size() - next_; }

signals:
    // The last slice is in.
    void Finished();

private:
    void FeedSlice();
    void Feed(size_t count);

    CSkinListCtrl* list_;
    std::vector<ListItemRecord> pending_;
    size_t next_ = 0;
    QTimer timer_;
};
