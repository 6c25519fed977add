// Spreading the reader and writer threads of running instances over the logical processors.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tvc {

// Position of the i-th processor to try among n: (2i + floor(2i / n)) mod n, so that on 8
// processors the order is 0, 2, 4, 6, 1, 3, 5, 7 (physical cores before their second threads).
int CpuOrder(int i, int n);

// Assigns up to `cpuCount` (0..2) processors of `n` (at most 256), least used first, in CpuOrder
// within one level of use. Increments `cpuUse` of each and stores them in cpu[0], cpu[1]
// (-1 = none). Emits "cpu(%d) set(%d)\n" per assignment to `debug` when given. Returns the
// number assigned.
int AssignProcessors(uint8_t* cpuUse, int n, int cpuCount, int cpu[2],
                     const std::function<void(const std::string&)>& debug);

// Gives back cpu[0] and cpu[1] (decrementing `cpuUse`, "cpu(%d) unset(%d)\n") and sets them -1.
void ReleaseProcessors(uint8_t* cpuUse, int cpu[2],
                       const std::function<void(const std::string&)>& debug);

}  // namespace tvc
