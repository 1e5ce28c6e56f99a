#include <gst/gst.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "playback/channel_graph.h"

namespace {

namespace fs = std::filesystem;

// Runs the filter check in a child process that sees only the given plug-ins, and of them not
// the `removed` elements, so the installed registry of this machine stands in for a machine
// that lacks the others.
int CheckWithPlugins(const std::vector<std::string>& plugins,
                     const std::vector<std::string>& removed = {}) {
    std::string dir = (fs::temp_directory_path() / "tark-plugins-XXXXXX").string();
    if (!::mkdtemp(dir.data()))
        return 100;
    for (const std::string& plugin : plugins) {
        fs::create_symlink(fs::path(TARK_GST_PLUGINS_DIR) / ("libgst" + plugin + ".so"),
                           fs::path(dir) / ("libgst" + plugin + ".so"));
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("GST_PLUGIN_SYSTEM_PATH_1_0", dir.c_str(), 1);
        ::setenv("GST_PLUGIN_PATH_1_0", dir.c_str(), 1);
        ::setenv("GST_REGISTRY_1_0", (dir + "/registry.bin").c_str(), 1);
        ::setenv("GST_REGISTRY_FORK", "no", 1);
        ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
        CChannelGraph graph;
        graph.BindWindows(1, nullptr, nullptr);
        gst_init(nullptr, nullptr);
        GstRegistry* registry = gst_registry_get();
        for (const std::string& name : removed) {
            if (GstPluginFeature* feature = gst_registry_lookup_feature(registry, name.c_str())) {
                gst_registry_remove_feature(registry, feature);
                gst_object_unref(feature);
            }
        }
        ::_exit(graph.CheckFilters() + 10);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    fs::remove_all(dir);
    return WIFEXITED(status) ? WEXITSTATUS(status) - 10 : 100;
}

TEST(FilterCheck, FindsTheFirstMissingComponent) {
    struct {
        std::vector<std::string> plugins;
        int expected;
    } cases[] = {
        {{}, -1},
        {{"coreelements"}, -1},
        {{"coreelements", "isomp4"}, -2},
        {{"coreelements", "isomp4", "libav"}, -4},
        {{"coreelements", "isomp4", "libav", "videofilter"}, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CheckWithPlugins(c.plugins), c.expected) << c.plugins.size() << " plug-ins";
    }
    // A decoder set without the H.265 decoder cannot show the card's H.265 recordings.
    const std::vector<std::string> all = {"coreelements", "isomp4", "libav", "videofilter"};
    EXPECT_EQ(CheckWithPlugins(all, {"avdec_h265"}), -2);
    EXPECT_EQ(CheckWithPlugins(all, {"avdec_h264"}), -2);
    EXPECT_EQ(CheckWithPlugins(all, {"avdec_aac"}), -3);
}

}  // namespace
