// Skipping a GL test on a machine that offers no EGL context (no GPU driver
// and no software renderer): the test says why instead of failing, since the
// CPU paths it compares with are tested everywhere.
#pragma once

#include <gtest/gtest.h>

#include "gl/context.h"

// Skips the test, with the reason, unless `made` (what gl::Context::create
// gave) holds a context.
#define VEXLON_SKIP_WITHOUT_GL(made) \
  if (!(made)) GTEST_SKIP() << "no EGL context can be had: " << (made).error().message

// Declares `name`, a new GL context, or skips the test when none can be had.
#define VEXLON_GL_CONTEXT_OR_SKIP(name)       \
  auto name##_made = ::gl::Context::create(); \
  VEXLON_SKIP_WITHOUT_GL(name##_made);        \
  const ::gl::ContextHandle name = *name##_made
