#include "export/clip_export_run.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "export/clip_read_back.h"
#include "playback/gst_support.h"

namespace {

// Bounds of the waits. A running export has no bound as a whole (a long clip takes its time),
// but it must keep writing: one that stops moving for a minute has failed.
constexpr int kPrerollTimeoutMs = 20000;
constexpr int kStallTimeoutMs = 60000;
constexpr int kPollMs = 20;
constexpr auto kQueueFullPrerollLimit = std::chrono::seconds(1);
// How far apart the tracks of a camera's recording may end.
constexpr int64_t kTrackEndsApartNs = 250 * GST_MSECOND;

using Clock = std::chrono::steady_clock;

std::string BusErrorText(GstMessage* message) {
    GError* gerror = nullptr;
    gchar* debug = nullptr;
    gst_message_parse_error(message, &gerror, &debug);
    // GStreamer's own sentences mostly end with a full stop already.
    std::string said = gerror ? gerror->message : "unknown error";
    while (!said.empty() && said.back() == '.') {
        said.pop_back();
    }
    std::string text =
        std::string("GStreamer reported an error in ") +
        (GST_MESSAGE_SRC(message) ? GST_OBJECT_NAME(GST_MESSAGE_SRC(message)) : "?") + ": " + said +
        ".";
    if (gerror) {
        g_error_free(gerror);
    }
    g_free(debug);
    return text;
}

}  // namespace

bool ClipExportRun::ProbePieces() {
    if (plan_.segments.empty() || plan_.DurationMs() <= 0) {
        return Fail("The clip holds no recording.");
    }
    for (const ClipSegment& segment : plan_.segments) {
        auto piece = std::make_unique<PieceSources>();
        std::string error;
        if (!ProbePieceSources(segment, piece.get(), &error)) {
            readableEnd_ = PicturesEnd{pieces_.size(), segment.inMs};
            return Fail(error);
        }
        pieces_.push_back(std::move(piece));
    }
    return true;
}

bool ClipExportRun::ChooseForm() {
    const std::string refused = ChooseClipForm(pieces_, options_, &form_);
    const ClipEncoding& encoding = form_.encoding;
    result_.size = encoding.size;
    result_.fpsNumerator = encoding.fpsNumerator;
    result_.fpsDenominator = encoding.fpsDenominator;
    result_.sound = encoding.sound;
    result_.videoEncoder = encoding.videoEncoder;
    result_.audioEncoder = encoding.audioEncoder;
    if (!refused.empty()) {
        return Fail(refused);
    }
    if (options_.overlay) {
        painter_ = std::make_unique<COverlayPainter>(form_.frame.output, form_.overlayArea);
    }
    int64_t baseMs = 0;
    for (size_t i = 0; i < pieces_.size(); ++i) {
        const ClipSegment& segment = plan_.segments[i];
        pieces_[i]->telemetry.AppendRebased(segment.inMs, segment.outMs, baseMs, &lines_);
        baseMs += segment.DurationMs();
    }
    result_.telemetryLines = static_cast<int64_t>(lines_.size());
    return true;
}

bool ClipExportRun::BuildEncoder() {
    const std::string failed = encoder_.Start(form_.encoding, scratch_.Path(), scratch_.IndexPath(),
                                              lines_, plan_.DurationMs());
    return failed.empty() || Fail(failed);
}

bool ClipExportRun::BuildPiece(size_t index, int64_t baseNs, PiecePipeline* piece) {
    PieceSetup setup;
    setup.segment = &plan_.segments[index];
    setup.sources = pieces_[index].get();
    setup.frame = &form_.frame;
    setup.encoding = form_.encoding;
    setup.painter = painter_.get();
    setup.speedUnit = options_.speedUnit;
    setup.baseNs = baseNs;
    const std::string failed = piece->Build(setup, &encoder_.Inputs());
    return failed.empty() || Fail(failed);
}

void ClipExportRun::ReportProgress() {
    const int64_t doneMs = encoder_.Inputs().writtenNs.load() / static_cast<int64_t>(GST_MSECOND);
    if (doneMs != reportedMs_) {
        reportedMs_ = doneMs;
        if (progress_) {
            progress_(std::min(doneMs, result_.durationMs), result_.durationMs);
        }
    }
}

ClipExportRun::Wait ClipExportRun::Pump(GstBus* bus, bool* asyncDone, bool* eos,
                                        const std::function<bool()>& done, int timeoutMs) {
    int64_t lastWritten = encoder_.Inputs().writtenNs.load();
    auto lastMove = Clock::now();
    for (;;) {
        if (cancel_ != nullptr && cancel_->load()) {
            return Wait::kCancelled;
        }
        // The encoder's own messages: an error there (a full disk) ends the export.
        while (GstMessageRef message{gst_bus_pop_filtered(
            encoder_.Bus(), static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS))}) {
            if (GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_ERROR) {
                // The pictures of a damaged recording may be what the encoder cannot take.
                Fail(playingPiece_ != nullptr || prerollingPiece_ != nullptr
                         ? "Writing the clip failed at \"" + playingFile_ +
                               "\": " + BusErrorText(message.get())
                         : BusErrorText(message.get()));
                return Wait::kFailed;
            }
            if (eos != nullptr && bus == nullptr) {
                *eos = true;
            }
        }
        if (bus != nullptr) {
            GstMessageRef message(gst_bus_timed_pop_filtered(
                bus, kPollMs * GST_MSECOND,
                static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS |
                                            GST_MESSAGE_ASYNC_DONE)));
            if (message) {
                switch (GST_MESSAGE_TYPE(message.get())) {
                    case GST_MESSAGE_ERROR:
                        // A piece fails mostly by its recording (cut short or gone since it
                        // was probed): the message names it.
                        Fail("Reading \"" + playingFile_ +
                             "\" failed: " + BusErrorText(message.get()));
                        return Wait::kFailed;
                    case GST_MESSAGE_EOS:
                        if (eos != nullptr) {
                            *eos = true;
                        }
                        break;
                    case GST_MESSAGE_ASYNC_DONE:
                        if (asyncDone != nullptr) {
                            *asyncDone = true;
                        }
                        break;
                    default:
                        break;
                }
            }
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
        }
        ReportProgress();
        if (done()) {
            return Wait::kDone;
        }
        if (playingPiece_ != nullptr && !PieceCanGoOn(*playingPiece_)) {
            return Wait::kFailed;
        }
        // A queue may fill for a moment while the streams of several files start; one that
        // stays full while the piece still prerolls a second later holds it up for good.
        if (prerollingPiece_ != nullptr && prerollingPiece_->queueFull.load()) {
            if (!queueFullSince_) {
                queueFullSince_ = Clock::now();
            } else if (Clock::now() - *queueFullSince_ > kQueueFullPrerollLimit) {
                Fail("The streams of \"" + playingFile_ +
                     "\" lie seconds apart, so it cannot be played (the recording is damaged).");
                return Wait::kFailed;
            }
        } else {
            queueFullSince_.reset();
        }
        const int64_t written = encoder_.Inputs().writtenNs.load();
        if (written != lastWritten) {
            lastWritten = written;
            lastMove = Clock::now();
        } else if (Clock::now() - lastMove > std::chrono::milliseconds(timeoutMs)) {
            Fail("The export stopped making progress.");
            return Wait::kFailed;
        }
    }
}

bool ClipExportRun::PieceCanGoOn(const PieceContext& piece) {
    auto seconds = [](int64_t ns) {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f s",
                      static_cast<double>(std::max<int64_t>(ns, 0)) / GST_SECOND);
        return std::string(text);
    };
    // The last picture shows for a frame, the last sound block lasts up to about one.
    // At the end of a recording its tracks may end apart by more (its length is the longest
    // track's).
    const int64_t slackNs =
        piece.frameNs + (piece.toRecordingEnd ? kTrackEndsApartNs : 25 * int64_t(GST_MSECOND));
    const bool picturesShort =
        piece.videoEnded.load() && piece.videoEndNs.load() < piece.outNs - slackNs;
    const bool soundShort =
        piece.soundEnded.load() && piece.soundEndNs.load() < piece.outNs - slackNs;
    if (!picturesShort && !soundShort) {
        return true;
    }
    const int64_t end = std::max<int64_t>(
        picturesShort ? piece.videoEndNs.load() : piece.soundEndNs.load(), piece.inNs);
    // A recording that holds less than it declares is damaged, and the clip can hold its
    // readable part, up to where this stream ends; one that changed since it was probed is
    // being cut short or replaced, and the export fails.
    struct stat now {};
    const struct stat& probed = pieces_[playingIndex_]->probed;
    if (::stat(playingFile_.c_str(), &now) == 0 && now.st_size == probed.st_size &&
        now.st_mtim.tv_sec == probed.st_mtim.tv_sec &&
        now.st_mtim.tv_nsec == probed.st_mtim.tv_nsec) {
        readableEnd_ = PicturesEnd{playingIndex_, end / static_cast<int64_t>(GST_MSECOND)};
    }
    const std::string why = " (the recording is damaged or was cut short).";
    if (picturesShort && piece.videoEndNs.load() < 0) {
        return Fail("\"" + playingFile_ + "\" holds no picture in the range from " +
                    seconds(piece.inNs) + " to " + seconds(piece.outNs) + why);
    }
    return Fail(std::string(picturesShort ? "The pictures of \"" : "The sound of \"") +
                playingFile_ + (picturesShort ? "\" end at " : "\" ends at ") + seconds(end) +
                ", before the range's end at " + seconds(piece.outNs) + why);
}

bool ClipExportRun::RunPiece(size_t index, int64_t baseNs) {
    PiecePipeline piece;
    const bool ok = BuildPiece(index, baseNs, &piece) && PlayPiece(index, piece);
    playingPiece_ = nullptr;
    prerollingPiece_ = nullptr;
    if (!ok) {
        // A streaming thread of the piece may wait on the encoder: the encoder goes first, which
        // lets it go, and then the piece.
        encoder_.Teardown();
    }
    return ok;
}

bool ClipExportRun::PlayPiece(size_t index, PiecePipeline& piece) {
    const ClipSegment& segment = plan_.segments[index];
    playingFile_ = segment.front;
    playingIndex_ = index;
    bool asyncDone = false;
    bool eos = false;
    auto waitFor = [&](bool* flag, int timeoutMs) {
        *flag = false;
        const Wait wait = Pump(
            piece.Bus(), &asyncDone, &eos, [&] { return *flag; }, timeoutMs);
        if (wait == Wait::kCancelled) {
            result_.cancelled = true;
        }
        return wait == Wait::kDone;
    };
    if (!piece.Pause()) {
        return Fail("\"" + segment.front + "\" cannot be played.");
    }
    prerollingPiece_ = &piece.Context();
    if (!waitFor(&asyncDone, kPrerollTimeoutMs)) {
        return false;
    }
    // What ends from now on ends in the range. Cleared before the seek: a stream with nothing
    // in the range may end before the seek call has returned.
    piece.Context().videoEnded.store(false);
    piece.Context().soundEnded.store(false);
    piece.Context().queueFull.store(false);
    queueFullSince_.reset();
    if (!piece.SeekToRange(segment.inMs, segment.outMs)) {
        return Fail("\"" + segment.front + "\" cannot be cut at " + std::to_string(segment.inMs) +
                    " ms.");
    }
    playingPiece_ = &piece.Context();
    if (!waitFor(&asyncDone, kPrerollTimeoutMs)) {
        return false;
    }
    // Playing, the queues fill whenever the encoder is the slower side.
    prerollingPiece_ = nullptr;
    if (!piece.Play()) {
        return Fail("\"" + segment.front + "\" cannot be played.");
    }
    if (!waitFor(&eos, kStallTimeoutMs)) {
        return false;
    }
    // Both streams may have ended early together, which ends the piece as if it were whole.
    if (!PieceCanGoOn(piece.Context())) {
        return false;
    }
    // The pictures the piece should have given, from its start to its last picture's end (a
    // damaged table may leave holes between), and how far its tracks end short of its range.
    const PieceContext& played = piece.Context();
    const int64_t videoEnd = std::max(played.videoEndNs.load(), played.inNs);
    expectedFrames_ += (videoEnd - played.inNs + played.frameNs / 2) / played.frameNs;
    pictureTailShortNs_ = std::max<int64_t>(played.outNs - videoEnd, 0);
    soundTailShortNs_ = played.soundEndNs.load() < 0
                            ? 0
                            : std::max<int64_t>(played.outNs - played.soundEndNs.load(), 0);
    return true;
}

bool ClipExportRun::Finish() {
    encoder_.EndInputs();
    bool eos = false;
    const Wait wait = Pump(
        nullptr, nullptr, &eos, [&] { return eos; }, kStallTimeoutMs);
    if (wait == Wait::kCancelled) {
        result_.cancelled = true;
    }
    if (wait != Wait::kDone) {
        return false;
    }
    encoder_.Teardown();
    // A recording that declares more than it holds (a damaged index) gives a range past its
    // pictures nothing to show: a clip without any picture is no clip of the range.
    if (encoder_.Inputs().frames.load() == 0) {
        return Fail("The recordings hold no picture in the range.");
    }
    if (!MarkAndCheckOutput()) {
        return false;
    }
    // On the disk before it gets its name, so a crash right after cannot leave a cut file there.
    scratch_.Sync();
    const std::string placed = scratch_.PlaceAs(options_.outputPath, options_.overwrite);
    return placed.empty() || Fail(placed);
}

bool ClipExportRun::MarkAndCheckOutput() {
    ClipExpectation expected;
    expected.durationMs = result_.durationMs;
    expected.fpsNumerator = result_.fpsNumerator;
    expected.fpsDenominator = result_.fpsDenominator;
    expected.frames = encoder_.Inputs().frames.load();
    expected.expectedFrames = expectedFrames_;
    expected.pieces = plan_.segments.size();
    expected.pictureTailShortNs = pictureTailShortNs_;
    expected.soundTailShortNs = soundTailShortNs_;
    expected.sound = result_.sound;
    expected.audioRate = form_.encoding.audioRate;
    expected.soundSamples = encoder_.Inputs().soundSamples.load();
    expected.telemetryLines = lines_.size();
    const std::string missing = MarkAndCheckClip(scratch_.Path(), expected);
    return missing.empty() || Fail(missing);
}

ExportResult ClipExportRun::Run() {
    result_.outputPath = options_.outputPath;
    result_.durationMs = plan_.DurationMs();
    if (!EnsureGstInitialised()) {
        Fail("GStreamer could not be started.");
        return result_;
    }
    bool ok =
        CheckTarget() && ProbePieces() && ChooseForm() && CreateScratchFile() && BuildEncoder();
    int64_t baseNs = 0;
    for (size_t i = 0; ok && i < plan_.segments.size(); ++i) {
        ok = RunPiece(i, baseNs);
        baseNs += plan_.segments[i].DurationMs() * static_cast<int64_t>(GST_MSECOND);
    }
    ok = ok && Finish();
    // The encoder goes first: a streaming thread of a piece waiting on it is then let go.
    encoder_.Teardown();
    result_.frames = encoder_.Inputs().frames.load();
    if (result_.cancelled) {
        result_.error = "The export was cancelled.";
        ok = false;
    }
    result_.ok = ok;
    if (ok) {
        ReportProgress();
    }
    return result_;
}
