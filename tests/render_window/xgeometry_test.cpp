// The process's own XGetGeometry answers with libX11's; in a process that
// has no libX11 loaded every request fails, answered with 1 x 1, and one
// line says why instead of each request failing in silence.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

TEST(ProcessXGetGeometry, WithoutLibX11EachRequestFailsAndOneLineSaysWhy) {
    FILE* program = popen("'" KRV_XGEOMETRY_WITHOUT_LIBX11 "' 2>&1", "r");
    ASSERT_NE(program, nullptr);
    std::string out;
    char buffer[512];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, program)) > 0;) out.append(buffer, n);
    EXPECT_EQ(pclose(program), 0) << out;
    EXPECT_EQ(Count(out, "0 1 1\n"), 2u) << "status, width and height of each of the two requests\n" << out;
    EXPECT_EQ(Count(out, "libX11's XGetGeometry is not found"), 1u) << out;
}

}  // namespace
