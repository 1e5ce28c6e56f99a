#pragma once

#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

class CGraphCore;

// The graphs of the recording that plays next, built and cued on a worker while the current
// one plays, so that the player only has to take them over when the current one ends. The
// graphs are built without windows (their first picture waits in them) and moved to the
// user-interface thread before they are handed over.
class CNextRecording {
public:
    struct Plan {
        QString front;
        QString rear;  // empty: no rear file
        bool separate = false;
        int viewerCount = 1;
        int volume = 100;
        int brightness = 0;
        bool presetBrightness = false;
    };
    struct Graphs {
        std::unique_ptr<CGraphCore> front;
        std::unique_ptr<CGraphCore> rear;  // null without a rear file of its own
        // Separate graphs, but the front file carries both channels: its graph shows both.
        bool frontCarriesRear = false;
    };

    CNextRecording() = default;
    ~CNextRecording();
    CNextRecording(const CNextRecording&) = delete;
    CNextRecording& operator=(const CNextRecording&) = delete;

    // Starts building; a preparation still under way or not taken is dropped first.
    void Start(const Plan& plan);
    // Whether the preparation is for these files.
    bool IsFor(const QString& front, const QString& rear) const;
    bool Pending() const { return started_; }
    // Waits for the building to end (it is bounded by the graphs' own waits) and hands the
    // graphs over; false, with nothing handed over, when the front file did not open.
    bool Take(Graphs* graphs);
    // Drops the preparation (waiting for a building under way).
    void Clear();

private:
    void Join();

    Plan plan_;
    bool started_ = false;
    std::thread worker_;
    std::mutex mutex_;
    Graphs ready_;
    bool ok_ = false;
};
