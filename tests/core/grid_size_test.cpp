/*
 * Checks grid_size at both limits, just outside them, between them and far above the upper one.
 */
#include "core/grid_size.h"

#include <gtest/gtest.h>

namespace {

TEST(GridSize, SampleCountClampedTo50Through100) {
  const struct {
    int n_samples, n_grid;
  } cases[] = {{1, 50}, {49, 50}, {50, 50}, {77, 77}, {100, 100}, {101, 100}, {512, 100}};
  for (const auto& c : cases) EXPECT_EQ(grid_size(c.n_samples), c.n_grid) << c.n_samples;
}

}  // namespace
