// The parameter questions put to an instance, as a host that has one may ask
// them: what the plugin answers there against what it answers with none.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "GLTestSupport.h"
#include "host/core/ParameterTable.h"

namespace {

using ffglhost::Parameter;
using ffglhost::PluginLibrary;

uint32_t Bits(FFMixed value) { return value.UIntValue; }

TEST(InstanceQuestions, AnInstanceAnswersThePluginsTable) {
    vqtest::SharedContext();
    PluginLibrary& plugin = vqtest::Plugin();
    FFInstanceID instance = plugin.InstantiateGL({0, 0, 64, 36});
    ASSERT_NE(instance, nullptr);
    // An instance whose values, and one option's element value, differ from
    // the defaults: the table it answers is still the plugin's.
    ASSERT_EQ(plugin.SetParameter(instance, 0, 0.9f), ffgl::kSuccess);
    ASSERT_EQ(plugin.SetElementValueFloat(instance, 15, 2, 5.0f), ffgl::kSuccess);

    const std::vector<Parameter> global = ffglhost::ReadParameters(plugin);
    const std::vector<Parameter> asked = ffglhost::ReadParameters(plugin, instance);
    ASSERT_EQ(asked.size(), global.size());
    ASSERT_FALSE(global.empty());
    for (size_t i = 0; i < global.size(); ++i) {
        const Parameter &g = global[i], &a = asked[i];
        SCOPED_TRACE(g.name);
        EXPECT_EQ(a.name, g.name);
        EXPECT_EQ(a.group, g.group);
        EXPECT_EQ(a.type, g.type);
        EXPECT_EQ(Bits(a.defaultValue), Bits(g.defaultValue));
        EXPECT_EQ(a.range.code, g.range.code);
        EXPECT_EQ(a.range.min, g.range.min);
        EXPECT_EQ(a.range.max, g.range.max);
        ASSERT_EQ(a.elements.size(), g.elements.size());
        for (size_t e = 0; e < g.elements.size(); ++e) {
            EXPECT_EQ(a.elements[e].label, g.elements[e].label);
            EXPECT_EQ(a.elements[e].value, g.elements[e].value);
        }
        // The display name lives in an instance: asked of none, refused.
        EXPECT_FALSE(a.displayName.empty());
        EXPECT_EQ(plugin.ParameterDisplayName(nullptr, uint32_t(i)), std::nullopt);
        EXPECT_EQ(plugin.ParameterVisibility(instance, uint32_t(i)), 1u);
        EXPECT_EQ(plugin.ParameterVisibility(nullptr, uint32_t(i)), 1u);
    }
    EXPECT_EQ(asked[7].displayName, "Motion Mode");
    EXPECT_EQ(asked[15].elements[2].value, 2.0f) << "code 36 reports the plugin's element value";
    EXPECT_EQ(plugin.ParameterDefaultFloat(0, instance), 0.5f) << "a default, not the instance's value";
    EXPECT_EQ(plugin.GetParameterFloat(instance, 0), 0.9f);

    const uint32_t count = uint32_t(global.size());
    EXPECT_EQ(plugin.NumParameters(instance), count);
    EXPECT_EQ(plugin.ParameterName(count, instance), nullptr);
    EXPECT_FALSE(plugin.GetRange(count, instance).ok());
    EXPECT_EQ(plugin.ElementName(15, 12, instance), nullptr);
    EXPECT_EQ(plugin.DeinstantiateGL(instance), ffgl::kSuccess);
}

}  // namespace
