// Forming GLUT's argument vector from an argument list or one command-line string.
#include "app/arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct ArgumentCase {
    // Becomes the suffix of the generated test's name, so it must be unique in the list and hold
    // only letters, digits or underscores.
    const char* name;
    // The arguments after the program's name, which the test puts in front itself.
    std::vector<const char*> argv;
    std::string commandLine;
};

class GlutArgumentVector : public testing::TestWithParam<ArgumentCase> {};

TEST_P(GlutArgumentVector, CarriesTheJoinedLineAsOneEntry) {
    std::vector<const char*> argv = GetParam().argv;
    // The joined line is expected without this first entry: {"tessavin", "-iconic"} gives
    // "-iconic".
    argv.insert(argv.begin(), "tessavin");
    const std::string line = joinArguments(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(line, GetParam().commandLine);

    GlutArguments arguments;
    formGlutArguments(arguments, line.c_str());
    // The count leaves out the null pointer that ends the vector, and stays 2 even when the line
    // is empty.
    EXPECT_EQ(arguments.count, 2);
    EXPECT_STREQ(arguments.vector[0], "glTessavin");
    EXPECT_EQ(std::string(arguments.vector[1]), GetParam().commandLine);
    EXPECT_EQ(arguments.vector[2], nullptr);
}

// Arguments are joined by one blank each, with their own blanks kept and nothing quoted: "a b", "
// c " and "" give two blanks on either side of the c, the last one before the empty argument.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, GlutArgumentVector,
    testing::Values(ArgumentCase{"None", {}, ""}, ArgumentCase{"Iconic", {"-iconic"}, "-iconic"},
                    // A trailing blank stays, so GLUT no longer sees its option.
                    ArgumentCase{"IconicWithTrailingBlank", {"-iconic "}, "-iconic "},
                    ArgumentCase{"GeometryAsOneString", {"-geometry 800x600"}, "-geometry 800x600"},
                    ArgumentCase{
                        "GeometryAsTwoArguments", {"-geometry", "800x600"}, "-geometry 800x600"},
                    ArgumentCase{"ArgumentsWithBlanks", {"a b", " c ", ""}, "a b  c  "}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(GlutArgumentVector, PointsIntoItsOwnStorage) {
    std::string line = "-display :7";
    GlutArguments arguments;
    formGlutArguments(arguments, line.c_str());
    // Overwrites the source after forming, so an entry that still pointed into it would no longer
    // read as the display option.
    line.assign("changed");
    EXPECT_STREQ(arguments.vector[1], "-display :7");
}

} // namespace
