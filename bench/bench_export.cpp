// Export speed: 60 s of a two-channel 1080p30 recording with sound into a clip with the rear
// inset and the telemetry overlay, against gst-launch-1.0 doing the same decode, composite
// and encode (same compositor placement, same encoder settings, same sound path) in the same
// run. Prints CPU time and wall time of both and their ratios, and how much faster than real
// time the export ran. TARK_BENCH_EXPORT_SECONDS shortens the clip (default 60; the reference
// always does the whole minute and is counted by its share).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_media_common.h"
#include "export/clip_exporter.h"
#include "export/export_encoder.h"
#include "export/frame_layout.h"
#include "export/overlay_painter.h"

// Runs gst-launch-1.0 as a child process and the exporter inside this process, one after the
// other, and turns their CPU and wall times into ratios. The reference pipeline is built from the
// layout and encoder settings functions of the export code, so a change there reaches the
// reference too. Each run comes back as a Measured, and the counters are filled only when all
// three runs succeeded. A second benchmark stands apart from these: it needs no recording or
// encoder and compares the CPU cost of the overlay for a sparse and a dense sensor trace.
extern char** environ;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFps = 30;

// The path is worked out once per process and kept. An empty string means there is no recording,
// which the benchmark checks before it starts.
const std::string& TwoChannelRecording() {
    static const std::string path =
        BenchRecording("minute_1080p_two_channels.mp4", 1, kWidth, kHeight, 2);
    return path;
}

// Falls back to 60 for values outside 1 to 60 and for text that atoi reads as 0: "20" gives 20,
// while "0", "abc" and "90" give 60. The upper bound matters because the recording lasts one
// minute and the reference is scaled by seconds / 60.
int ClipSeconds() {
    const char* text = std::getenv("TARK_BENCH_EXPORT_SECONDS");
    const int seconds = text ? std::atoi(text) : 60;
    return seconds > 0 && seconds <= 60 ? seconds : 60;
}

// Puts a space before each setting, so the result can directly follow an element name and an empty
// list adds nothing.
std::string Joined(const std::vector<std::string>& settings) {
    std::string text;
    for (const std::string& s : settings) {
        text += " " + s;
    }
    return text;
}

// The export's own pipeline, written out for gst-launch-1.0.
std::vector<std::string> ReferenceCommand(const std::string& input, const std::string& output,
                                          const std::string& encoder) {
    // RunExport must ask for the same layout, or the two sides would composite different pictures.
    // The rear rectangle is dereferenced without a test, so the layout chosen here has to be one
    // that has a rear picture.
    const FrameLayout frame =
        ComputeFrameLayout(ExportLayout::kRearInset, {kWidth, kHeight}, {kWidth, kHeight});
    const PictureRect& rear = *frame.rear;
    // The time limit is in nanoseconds, so 3 s; the zeros switch off the byte and buffer limits.
    // Both pictures come out of one demuxer, and if one queue filled up while the compositor still
    // waited for the other picture, the pipeline would stall.
    const std::string queue3s =
        "queue max-size-time=3000000000 max-size-bytes=0 max-size-buffers=0";
    // zorder=1 keeps the rear picture above the front one. The subtitle track ends in a fakesink
    // with async=false, so that its sparse buffers do not hold up the start of the pipeline.
    const std::string description =
        "compositor name=mix background=black sink_0::xpos=0 sink_0::ypos=0 sink_0::width=" +
        std::to_string(kWidth) + " sink_0::height=" + std::to_string(kHeight) +
        " sink_1::xpos=" + std::to_string(rear.x) + " sink_1::ypos=" + std::to_string(rear.y) +
        " sink_1::width=" + std::to_string(rear.width) +
        " sink_1::height=" + std::to_string(rear.height) +
        " sink_1::zorder=1 ! video/x-raw,format=I420,width=" + std::to_string(kWidth) +
        ",height=" + std::to_string(kHeight) + ",framerate=" + std::to_string(kFps) +
        "/1,pixel-aspect-ratio=1/1 ! queue ! " + encoder +
        Joined(VideoEncoderSettings(encoder, {kWidth, kHeight}, kFps, 1)) + " ! " +
        VideoStreamCaps(encoder) +
        " ! h264parse ! mp4mux name=mux faststart=true ! filesink location=\"" + output +
        "\" filesrc location=\"" + input + "\" ! qtdemux name=d d.video_0 ! " + queue3s +
        " ! avdec_h264 ! mix.sink_0 d.video_1 ! " + queue3s +
        " ! avdec_h264 ! mix.sink_1 d.audio_0 ! queue max-size-time=10000000000 max-size-bytes=0 "
        "max-size-buffers=0 ! avdec_aac ! audioconvert ! audioresample ! "
        "audio/x-raw,format=F32LE,layout=interleaved,rate=48000,channels=1 ! audioconvert ! " +
        AudioEncoderFactory() + Joined(AudioEncoderSettings(AudioEncoderFactory())) +
        " ! mux. d.subtitle_0 ! queue leaky=downstream ! fakesink sync=false async=false";
    std::vector<std::string> command = {"gst-launch-1.0", "-q"};
    // One argument per word, as a shell would pass them; quotes keep a path with spaces whole.
    bool quoted = false;
    std::string word;
    // Goes one step past the end and reads a space there, which pushes the last word. A quote only
    // toggles the state and is dropped: location="/a b/c.mp4" becomes the single argument
    // location=/a b/c.mp4.
    for (size_t i = 0; i <= description.size(); ++i) {
        const char c = i < description.size() ? description[i] : ' ';
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ' ' && !quoted) {
            if (!word.empty()) {
                command.push_back(word);
            }
            word.clear();
        } else {
            word += c;
        }
    }
    return command;
}

// Times are in seconds. ok starts as false, so an early return counts as a failed run.
struct Measured {
    bool ok = false;
    double cpu = 0;
    double wall = 0;
};

Measured RunReference(const std::vector<std::string>& command) {
    // The pointers borrow the strings of command, which must stay unchanged until the child is
    // spawned.
    std::vector<char*> argv;
    argv.reserve(command.size() + 1);
    for (const std::string& arg : command) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    Measured measured;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return measured;
    }
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child, so neither earlier children nor this process
    // enter the figure.
    if (wait4(pid, &status, 0, &usage) != pid) {
        return measured;
    }
    measured.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    measured.cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                   usage.ru_stime.tv_usec / 1e6;
    measured.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return measured;
}

Measured RunExport(const std::string& input, const std::string& output, int seconds, bool overlay) {
    ExportOptions options;
    options.outputPath = output;
    options.layout = ExportLayout::kRearInset;
    options.overlay = overlay;
    // The output may still be there from before, because the benchmark leaves its files behind
    // when a run fails.
    options.overwrite = true;
    const ClipPlan plan{{{input, "", 0, seconds * 1000}}};
    Measured measured;
    // ExportClip is called in this process, so its CPU time is the difference of two readings;
    // other work done here in between would be counted as well.
    const double cpuBefore = ProcessCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    const ExportResult result = ExportClip(plan, options, {}, nullptr);
    measured.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    measured.cpu = ProcessCpuSeconds() - cpuBefore;
    measured.ok = result.ok;
    if (!result.ok) {
        std::fprintf(stderr, "export failed: %s\n", result.error.c_str());
    }
    return measured;
}

void BM_ExportTwoChannels1080p(benchmark::State& state) {
    const std::string& input = TwoChannelRecording();
    const std::string encoder = VideoEncoderFactory(ExportVideoEncoder::kAuto);
    if (input.empty() || encoder.empty() || AudioEncoderFactory().empty()) {
        state.SkipWithError("no recording or no encoder");
        return;
    }
    const std::filesystem::path dir = std::filesystem::path(TARK_BENCH_DATA_DIR);
    const int seconds = ClipSeconds();
    Measured reference, withOverlay, plain;
    // Each pass overwrites the results, so they describe the last one; the registration below asks
    // for a single pass. The time the library reports covers all three runs together, which is why
    // the counters carry the comparison.
    for (auto _ : state) {
        reference =
            RunReference(ReferenceCommand(input, (dir / "export_reference.mp4").string(), encoder));
        withOverlay = RunExport(input, (dir / "export_clip.mp4").string(), seconds, true);
        plain = RunExport(input, (dir / "export_plain.mp4").string(), seconds, false);
    }
    if (!reference.ok || !withOverlay.ok || !plain.ok) {
        state.SkipWithError("a run failed");
        return;
    }
    // A 20 s clip gives a share of 1/3, so a reference that took 90 s of CPU time is counted as 30
    // s.
    const double share = seconds / 60.0;
    state.counters["export_cpu_s"] = withOverlay.cpu;
    state.counters["export_wall_s"] = withOverlay.wall;
    state.counters["reference_cpu_s"] = reference.cpu * share;
    state.counters["reference_wall_s"] = reference.wall * share;
    state.counters["cpu_ratio"] = withOverlay.cpu / (reference.cpu * share);
    // The reference paints no overlay, so this ratio compares like with like, and its distance
    // from cpu_ratio is the cost of the overlay.
    state.counters["cpu_ratio_no_overlay"] = plain.cpu / (reference.cpu * share);
    state.counters["wall_ratio"] = withOverlay.wall / (reference.wall * share);
    state.counters["times_real_time"] = seconds / withOverlay.wall;
    for (const char* name : {"export_reference.mp4", "export_clip.mp4", "export_plain.mp4"}) {
        std::error_code ignored;
        std::filesystem::remove(dir / name, ignored);
    }
}
BENCHMARK(BM_ExportTwoChannels1080p)->Unit(benchmark::kSecond)->Iterations(1);

// The overlay of 30 frames of a 1080p clip whose recording holds 100,000 G-sensor samples in
// the trace's five seconds (a damaged or hostile one), against the same frames of the camera's
// ten samples a second, side by side.
void BM_OverlayOfADenseTrace(benchmark::State& state) {
    auto telemetryOf = [](int samples) {
        std::vector<TelemetryLine> lines;
        lines.reserve(static_cast<size_t>(samples));
        for (int k = 0; k < samples; ++k) {
            // Times are spread evenly over 5000 ms: with 50 samples, k = 1 falls at 100 ms; with
            // 100,000, twenty samples in a row share each millisecond. X and Z change sign from
            // one sample to the next, so neighbouring samples are never equal.
            lines.push_back({int64_t{k} * 5000 / samples, k % 2 != 0
                                                              ? "[X:+1.20 Y:-0.50 Z:-1.10]"
                                                              : "[X:-1.20 Y:-0.50 Z:+1.10]"});
        }
        ClipTelemetry telemetry;
        telemetry.SetLines(std::move(lines));
        return telemetry;
    };
    const ClipTelemetry normal = telemetryOf(50);
    const ClipTelemetry dense = telemetryOf(100000);
    auto frames = [](const ClipTelemetry& telemetry) {
        // Each call has its own painter, made before the clock is read, so its construction is not
        // timed and the two recordings share no painter state.
        COverlayPainter painter({1920, 1080}, {0, 0, 1920, 1080});
        const double start = ProcessCpuSeconds();
        for (int frame = 0; frame < 30; ++frame) {
            // The frames run from 4000 to 4957 ms, 33 ms apart, and so stay inside the five
            // seconds of samples. Using the size keeps the compiler from dropping the work.
            benchmark::DoNotOptimize(
                painter.BoxesFor(telemetry.ReadoutAt(4000 + frame * 33, ClipTelemetry::kKmh))
                    .size());
        }
        return ProcessCpuSeconds() - start;
    };
    // Both sums cover the same number of passes, so their ratio needs no division by the
    // iterations.
    double normalCpu = 0, denseCpu = 0;
    for (auto _ : state) {
        normalCpu += frames(normal);
        denseCpu += frames(dense);
    }
    state.counters["normal_cpu_ms"] = normalCpu * 1000 / state.iterations();
    state.counters["dense_cpu_ms"] = denseCpu * 1000 / state.iterations();
    state.counters["ratio_to_normal"] = denseCpu / normalCpu;
}
BENCHMARK(BM_OverlayOfADenseTrace)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
