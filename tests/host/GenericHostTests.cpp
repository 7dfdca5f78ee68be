// ffgl-render as a generic FFGL host: the order it calls a plugin in, read
// from the fake plugin's call log.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "sdk/FFGLTypes.h"

namespace fs = std::filesystem;

namespace {

const std::string kTool = FFGL_RENDER_PATH;
const std::string kFake = FAKE_PLUGIN_PATH;

struct LoggedCall {
    FFUInt32 code;
    bool instance;
    std::string rest;  // host info: name and version
};

std::vector<LoggedCall> ReadCallLog(const std::string& path) {
    std::vector<LoggedCall> calls;
    std::istringstream lines(ReadWholeFile(path));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        LoggedCall call{};
        std::string instance;
        words >> call.code >> instance;
        call.instance = instance == "instance";
        std::getline(words, call.rest);
        if (!call.rest.empty() && call.rest.front() == ' ')
            call.rest.erase(0, 1);
        calls.push_back(call);
    }
    return calls;
}

size_t FirstOf(const std::vector<LoggedCall>& calls, FFUInt32 code) {
    const auto found = std::find_if(calls.begin(), calls.end(), [&](const LoggedCall& c) { return c.code == code; });
    return static_cast<size_t>(found - calls.begin());
}

class GenericHost : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/ffgl-generic-host.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        unsetenv("FAKE_PLUGIN_CALL_LOG");
        fs::remove_all(dir_);
    }

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    std::string dir_;
};

// As published hosts do: initialise first, identity and parameters after it,
// host info to the instance once it exists, deinitialise last, whatever the
// run did, usage errors included.
TEST_F(GenericHost, CallsThePluginInThePublishedOrder) {
    const struct {
        const char* what;
        std::vector<std::string> args;
        int exitCode;
        bool instantiates;
    } runs[] = {
        {"render", {"--frames", "2", "--size", "16x8", "--out", Path("frames")}, 0, true},
        {"list", {"--list"}, 0, true},
        {"bad --set", {"--set", "Nothing=1"}, 2, false},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.what);
        const std::string log = Path(std::string(run.what) + ".log");
        setenv("FAKE_PLUGIN_CALL_LOG", log.c_str(), 1);
        std::vector<std::string> args{"--plugin", kFake, "--quiet"};
        args.insert(args.end(), run.args.begin(), run.args.end());
        const ToolResult result = RunTool(kTool, args, dir_);
        EXPECT_EQ(result.exitCode, run.exitCode) << result.err;

        const std::vector<LoggedCall> calls = ReadCallLog(log);
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ(calls.front().code, ffgl::kInitialise);
        EXPECT_EQ(calls.back().code, ffgl::kDeinitialise);
        if (!run.instantiates) {
            EXPECT_EQ(FirstOf(calls, ffgl::kInstantiateGL), calls.size());
            continue;
        }
        const size_t instantiate = FirstOf(calls, ffgl::kInstantiateGL), hostInfo = FirstOf(calls, ffgl::kSetHostInfo);
        ASSERT_LT(hostInfo, calls.size()) << "no host info";
        EXPECT_EQ(hostInfo, instantiate + 1) << "host info follows the instance's making";
        EXPECT_TRUE(calls[hostInfo].instance);
        EXPECT_EQ(calls[hostInfo].rest, "ffgl-render 1.1");
        EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const LoggedCall& c) { return c.code == ffgl::kSetHostInfo; }), 1);
        EXPECT_LT(hostInfo, FirstOf(calls, ffgl::kProcessOpenGL));
        EXPECT_LT(FirstOf(calls, ffgl::kDeinstantiateGL), calls.size() - 1);
    }
}

}  // namespace
