// TRY: the one way errors travel up through std::expected.
#pragma once

#include <expected>
#include <utility>

// Evaluates an expression of type std::expected<T, E>. On failure the enclosing
// function returns the error (converted to its own error type); on success the
// macro yields the value. Relies on statement expressions (GNU C++, clang).
#define TRY(...)                                                 \
  ({                                                             \
    auto&& try_result_ = (__VA_ARGS__);                          \
    if (!try_result_) [[unlikely]]                               \
      return std::unexpected(std::move(try_result_).error());    \
    std::move(try_result_).value();                              \
  })
