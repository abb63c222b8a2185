#include "tests/layering/LayerCheck.h"

#include <fstream>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

namespace layering {
namespace {

// The game's folders; before includes named their folder from the root each
// of the first five was an include root of its own, so a bare name may still
// mean one of their headers.
const char* const kGameFolders[] = {"app", "render", "world", "frontend", "net", "content", "tests", "bench"};
const char* const kOldGameRoots[] = {"app", "render", "world", "frontend", "net"};

std::string ReadText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool IsRegular(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

bool IsSource(const fs::path& p) {
    static const std::set<std::string> kExt = {".h", ".hpp", ".hh", ".inl", ".c", ".cc", ".cpp", ".cxx"};
    return kExt.count(p.extension().string()) != 0;
}

// The path of `p` below `root`, or empty when it lies outside.
fs::path Below(const fs::path& root, const fs::path& p) {
    const fs::path rel = fs::weakly_canonical(p).lexically_relative(fs::weakly_canonical(root));
    if (rel.empty() || *rel.begin() == "..") return {};
    return rel;
}

// Where the compiler would find an include of a platform file: beside the
// file (quoted form only), then the repository root, the only include root
// the platform libraries have; a quoted bare name is also looked for in the
// old per-folder roots. A name found nowhere is a system header.
fs::path Resolve(const fs::path& root, const fs::path& dir, const std::string& name, bool quoted) {
    if (quoted && IsRegular(dir / name)) return dir / name;
    if (IsRegular(root / name)) return root / name;
    if (!quoted) return {};
    for (const char* folder : kOldGameRoots) {
        if (IsRegular(root / folder / name)) return root / folder / name;
    }
    return {};
}

}  // namespace

LinkGraph ReadPlatformLinks(const fs::path& root) {
    LinkGraph graph;
    const fs::path platform = root / "platform";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(platform, ec)) {
        const fs::path lists = entry.path() / "CMakeLists.txt";
        if (!entry.is_directory() || !IsRegular(lists)) continue;
        const std::string name = entry.path().filename().string();
        const std::string text = ReadText(lists);
        std::set<std::string>& links = graph[name];
        static const std::regex kCall(R"(target_link_libraries\s*\(\s*krv_(\w+)([^)]*)\))");
        static const std::regex kLib(R"(\bkrv_(\w+))");
        for (std::sregex_iterator it(text.begin(), text.end(), kCall), end; it != end; ++it) {
            if ((*it)[1] != name) continue;
            const std::string args = (*it)[2];
            for (std::sregex_iterator lib(args.begin(), args.end(), kLib); lib != end; ++lib) links.insert((*lib)[1]);
        }
    }
    return graph;
}

std::set<std::string> Reachable(const LinkGraph& graph, const std::string& lib) {
    std::set<std::string> seen{lib};
    std::vector<std::string> todo{lib};
    while (!todo.empty()) {
        const std::string next = todo.back();
        todo.pop_back();
        const auto it = graph.find(next);
        if (it == graph.end()) continue;
        for (const std::string& dep : it->second) {
            if (seen.insert(dep).second) todo.push_back(dep);
        }
    }
    return seen;
}

std::vector<Violation> CheckPlatformIncludes(const fs::path& root) {
    std::vector<Violation> found;
    const LinkGraph graph = ReadPlatformLinks(root);
    static const std::regex kInclude(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
    std::error_code ec;
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(root / "platform", ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        if (it->is_regular_file() && IsSource(it->path())) files.push_back(it->path());
    }
    for (const fs::path& file : files) {
        const fs::path rel = Below(root, file);
        const std::string own = std::next(rel.begin())->string();  // platform/<own>/...
        const std::set<std::string> linked = Reachable(graph, own);
        std::istringstream lines(ReadText(file));
        std::string text;
        int number = 0;
        while (std::getline(lines, text)) {
            ++number;
            std::smatch m;
            if (!std::regex_search(text, m, kInclude)) continue;
            const std::string name = m[2];
            const fs::path target = Resolve(root, file.parent_path(), name, m[1] == "\"");
            if (target.empty()) continue;
            const fs::path where = Below(root, target);
            if (where.empty()) continue;
            const std::string top = where.begin()->string();
            Violation v{rel.generic_string(), number, name, {}};
            for (const char* folder : kGameFolders) {
                if (top == folder) v.reason = "includes the game header " + where.generic_string();
            }
            if (v.reason.empty() && top == "platform" && std::distance(where.begin(), where.end()) > 2) {
                const std::string lib = std::next(where.begin())->string();
                if (!linked.count(lib))
                    v.reason = "includes a header of krv_" + lib + ", which krv_" + own + " does not link";
            }
            if (!v.reason.empty()) found.push_back(v);
        }
    }
    return found;
}

std::string Describe(const Violation& v) {
    return v.file + ":" + std::to_string(v.line) + ": #include " + v.include + ": " + v.reason;
}

}  // namespace layering
