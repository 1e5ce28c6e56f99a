/*
 * Pulls records from a source by ascending index and hands them to the list in chunks until a time
 * budget is spent, then lets a zero-interval timer resume. Both starts share one path, which
 * cancels the earlier run first. Finished comes when the run is used up, not after Cancel.
 */
#include "controls/skin_list_feeder.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "controls/skin_list_ctrl.h"

namespace {

// Well under a frame, so that input and painting keep their pace while a long list comes in.
constexpr auto kSliceTime = std::chrono::milliseconds(8);
constexpr size_t kChunk = 512;

}  // namespace

CSkinListFeeder::CSkinListFeeder(CSkinListCtrl* list) : QObject(list), list_(list) {
    timer_.setSingleShot(true);
    timer_.setInterval(0);
    connect(&timer_, &QTimer::timeout, this, &CSkinListFeeder::FeedSlice);
}

void CSkinListFeeder::Start(std::vector<ListItemRecord> records) {
    const size_t count = records.size();
    // std::function needs a copyable callable, so the vector is shared; moving records out works
    // because each index is asked for once.
    auto held = std::make_shared<std::vector<ListItemRecord>>(std::move(records));
    Start(count, [held](size_t index) { return std::move((*held)[index]); });
}

void CSkinListFeeder::Start(size_t count, Source source) {
    Cancel();
    source_ = std::move(source);
    count_ = count;
    next_ = 0;
    FeedSlice();
}

void CSkinListFeeder::Cancel() {
    timer_.stop();
    source_ = nullptr;
    count_ = 0;
    next_ = 0;
}

void CSkinListFeeder::Finish() {
    if (!Running()) {
        return;
    }
    timer_.stop();
    Feed(count_ - next_);
    Cancel();
    emit Finished();
}

void CSkinListFeeder::Feed(size_t count) {
    std::vector<ListItemRecord> slice;
    slice.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        slice.push_back(source_(next_ + i));
    }
    next_ += count;
    list_->AddItems(std::move(slice));
}

void CSkinListFeeder::FeedSlice() {
    const auto until = std::chrono::steady_clock::now() + kSliceTime;
    while (Running()) {
        // The clock is read only between chunks: 1300 records go in as 512, 512 and 276, in one
        // turn if time allows.
        Feed(std::min(kChunk, count_ - next_));
        if (std::chrono::steady_clock::now() >= until) {
            break;
        }
    }
    if (Running()) {
        timer_.start();
        return;
    }
    Cancel();
    emit Finished();
}
