// The layering rule of the source tree, checked from the files themselves:
// nothing under platform/ includes a game header, and a platform library
// includes headers only of the platform libraries it links (directly or
// through their public links), as read from each library's CMakeLists.txt.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace layering {

// Library folder name ("gfx" for krv_gfx) -> the platform libraries it links
// directly.
using LinkGraph = std::map<std::string, std::set<std::string>>;

struct Violation {
    std::string file;     // relative to the root
    int line = 0;
    std::string include;  // as written
    std::string reason;
};

// Reads platform/<name>/CMakeLists.txt for every library krv_<name>.
LinkGraph ReadPlatformLinks(const std::filesystem::path& root);

// Every library reachable from `lib`, itself included.
std::set<std::string> Reachable(const LinkGraph& graph, const std::string& lib);

// Every include under platform/ that breaks the rule.
std::vector<Violation> CheckPlatformIncludes(const std::filesystem::path& root);

std::string Describe(const Violation& v);

}  // namespace layering
