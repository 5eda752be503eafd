// Parameterised tests whose cases come from tables of different kinds: the
// parameter is a variant of the kinds, and each case is named by its `name`.
#pragma once

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <variant>
#include <vector>

namespace tkz::testing {

template <typename Case>
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  return std::visit([](const auto& c) { return std::string(c.name); }, info.param);
}

template <typename Case, typename Row, std::size_t N>
std::vector<Case> cases(const Row (&table)[N]) {
  return {std::begin(table), std::end(table)};
}

}  // namespace tkz::testing
