#pragma once
// What the benchmark drivers read of the command they measure: the CPU time the kernel has
// accounted to it.

#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace coastwheel::bench {

/// CPU time the kernel accounted to every thread of the process so far (schedstat), in ns; 0 once
/// the process is gone.
inline long long cpuNanoseconds(pid_t pid) {
    long long total = 0;
    std::error_code gone;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", gone)) {
        std::ifstream file(task.path() / "schedstat");
        long long onCpu = 0;
        if (file >> onCpu) total += onCpu;
    }
    return total;
}

}  // namespace coastwheel::bench
