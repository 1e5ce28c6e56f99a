#include "controls/skin_list_feeder.h"

#include <algorithm>
#include <chrono>
#include <iterator>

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
    Cancel();
    pending_ = std::move(records);
    next_ = 0;
    FeedSlice();
}

void CSkinListFeeder::Cancel() {
    timer_.stop();
    pending_.clear();
    next_ = 0;
}

void CSkinListFeeder::Finish() {
    if (!Running()) {
        return;
    }
    timer_.stop();
    Feed(pending_.size() - next_);
    Cancel();
    emit Finished();
}

void CSkinListFeeder::Feed(size_t count) {
    auto first = pending_.begin() + static_cast<std::ptrdiff_t>(next_);
    std::vector<ListItemRecord> slice(
        std::make_move_iterator(first),
        std::make_move_iterator(first + static_cast<std::ptrdiff_t>(count)));
    next_ += count;
    list_->AddItems(std::move(slice));
}

void CSkinListFeeder::FeedSlice() {
    const auto until = std::chrono::steady_clock::now() + kSliceTime;
    while (Running()) {
        Feed(std::min(kChunk, pending_.size() - next_));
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
