// The largest single allocation a piece of code makes, counted in the
// allocator itself so that the C libraries' (libpng, libjpeg, libmpg123)
// count too. Linking this in stands in for malloc in the whole test program.
#pragma once

#include <cstddef>
#include <functional>

// The largest single allocation `run` makes (on any thread while it runs).
size_t LargestAllocation(const std::function<void()>& run);
