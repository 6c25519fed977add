// Comparing a copied tree with its source, and test data with a recognisable pattern.
#pragma once

#include <cstddef>
#include <string>

namespace tvc::testing {

// Every entry of `a` is in `b` with the same type, mode, size, content and modification time
// (to the 100 ns the program keeps); links have the same target. Reports through gtest.
void ExpectSameTree(const std::string& a, const std::string& b);

// n bytes of pseudo-random data; different seeds give different data.
std::string Pattern(size_t n, int seed);

}  // namespace tvc::testing
