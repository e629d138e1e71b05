// icongen: turns the 16-colour XPM artwork (read with libXpm) into palette PNG icons; the
// Windows build makes its .ico from those with icotool.
#include "imageio.h"

#include <X11/xpm.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A colour of the artwork: "None" (transparent) or #RRGGBB, as four bytes RGBA.
void appendColour(std::vector<std::uint8_t>& palette, const char* value, const std::string& path) {
    // The match is exact and case-sensitive. The entry gets alpha 0, and it still takes four bytes
    // so that later colours keep their places in the palette.
    if (value != nullptr && std::strcmp(value, "None") == 0) {
        palette.insert(palette.end(), {0, 0, 0, 0});
        return;
    }
    unsigned int red = 0;
    unsigned int green = 0;
    unsigned int blue = 0;
    char end = 0;
    // The length test is needed because %2x also accepts a single digit. The trailing %c must stay
    // unmatched, so a count of 3 means nothing was left over: "#1F2E3D" gives 31, 46, 61, while
    // "#12345g" has its g taken by %c, counts 4 and is refused. Colour names such as "red" fail
    // too.
    if (value == nullptr || std::strlen(value) != 7 ||
        std::sscanf(value, "#%2x%2x%2x%c", &red, &green, &blue, &end) != 3) {
        throw std::runtime_error(path + ": unsupported colour " + (value ? value : "(none)"));
    }
    palette.insert(palette.end(), {static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green),
                                   static_cast<std::uint8_t>(blue), 255});
}

void convert(const std::string& pngPath, const std::string& xpmPath) {
    XpmImage image{};
    if (XpmReadFileToXpmImage(xpmPath.c_str(), &image, nullptr) != XpmSuccess) {
        throw std::runtime_error("cannot read " + xpmPath + " as XPM");
    }
    // The struct itself lives on the stack; the deleter releases only what libXpm allocated inside
    // it, on the throwing paths below as well. It is set up after a successful read, so a failed
    // one never reaches it.
    const std::unique_ptr<XpmImage, void (*)(XpmImage*)> owned(&image, XpmFreeXpmImage);
    if (image.ncolors < 1 || image.ncolors > 16) {
        throw std::runtime_error(xpmPath + ": not a 16-colour image");
    }
    std::vector<std::uint8_t> palette;
    // Palette order follows the colour table, so the pixel value i finds its colour at bytes 4i to
    // 4i + 3.
    for (unsigned int i = 0; i < image.ncolors; ++i) {
        appendColour(palette, image.colorTable[i].c_color, xpmPath);
    }
    // libXpm keeps each pixel as an unsigned int index into the colour table. With at most 16
    // colours, narrowing to a byte loses nothing.
    std::vector<std::uint8_t> indices(image.data,
                                      image.data + std::size_t{image.width} * image.height);
    if (!imageio::writeIndexedPng(pngPath, static_cast<int>(image.width),
                                  static_cast<int>(image.height), palette, indices)) {
        throw std::runtime_error("cannot write " + pngPath);
    }
}

} // namespace

int main(int argc, char* argv[]) {
    // Wrong usage exits with 2, a failed conversion with 1.
    if (argc != 4 || std::strcmp(argv[1], "png") != 0) {
        std::fputs("usage: icongen png OUT.png IN.xpm\n", stderr);
        return 2;
    }
    try {
        convert(argv[2], argv[3]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "icongen: %s\n", error.what());
        return 1;
    }
    return 0;
}
