#pragma once

#include <string>
#include <vector>

// Seconds for launching program with args `count` times, one after another, with
// posix_spawn and waitpid and nothing else: the floor for a batch run.
double spawn_floor_seconds(const std::string& program, const std::vector<std::string>& args,
                           int count);
