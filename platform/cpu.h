// Logical processors and pinning of threads to one of them.
#pragma once

namespace tvc::platform {

// Number of logical processors the system has configured (at least 1). Processors are
// numbered 0 .. count-1 as the operating system numbers them.
int ProcessorCount();

// Pins the calling thread to logical processor `cpu`. False when the number is out of range or
// the system refuses (for example a processor outside the process's allowed set); the thread
// then keeps its previous affinity.
bool SetThreadCpu(int cpu);

}  // namespace tvc::platform
