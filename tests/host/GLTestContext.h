// A fresh GL context per test. Without one the GL tests skip on a developer's
// machine, but fail under CI, where a missing context means a broken setup.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "host/core/GLContext.h"

class GLTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        context_ = ffglhost::GLContext::Create(&error);
        if (context_ && context_->MakeCurrent())
            return;
        const char* ci = std::getenv("CI");
        if (ci && *ci)
            FAIL() << "no OpenGL context under CI: " << error;
        GTEST_SKIP() << "no OpenGL context: " << error;
    }

    void TearDown() override { context_.reset(); }

    std::unique_ptr<ffglhost::GLContext> context_;
};
