// icongen: turns the 16-colour XPM artwork into the PNG icons and the Windows .ico.
#include "png.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Colour {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    bool transparent = false;
};

// An image of palette indices, palette included.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<Colour> palette;
    std::vector<std::uint8_t> indices; // top row first
};

// Reads the subset of XPM the artwork uses: one character a pixel, "c" colours as #RRGGBB
// or None.
Image readXpm(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    std::vector<std::string> strings;
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t open = line.find('"');
        const std::size_t close = line.rfind('"');
        if (open != std::string::npos && close > open) {
            strings.push_back(line.substr(open + 1, close - open - 1));
        }
    }
    if (strings.empty()) {
        throw std::runtime_error(path + ": no XPM data");
    }
    Image image;
    int colours = 0;
    int perPixel = 0;
    std::istringstream header(strings[0]);
    header >> image.width >> image.height >> colours >> perPixel;
    if (!header || perPixel != 1 || colours < 1 || colours > 16 || image.width < 1 ||
        image.height < 1 ||
        strings.size() != static_cast<std::size_t>(1 + colours + image.height)) {
        throw std::runtime_error(path + ": not a one-character, 16-colour XPM");
    }
    std::map<char, std::uint8_t> index;
    for (int i = 0; i < colours; ++i) {
        const std::string& entry = strings[static_cast<std::size_t>(1 + i)];
        const std::string value = entry.substr(entry.rfind(' ') + 1);
        Colour colour;
        if (value == "None") {
            colour.transparent = true;
        } else if (value.size() == 7 && value[0] == '#') {
            const unsigned long rgb = std::stoul(value.substr(1), nullptr, 16);
            colour.red = static_cast<std::uint8_t>(rgb >> 16);
            colour.green = static_cast<std::uint8_t>(rgb >> 8);
            colour.blue = static_cast<std::uint8_t>(rgb);
        } else {
            throw std::runtime_error(path + ": unsupported colour " + value);
        }
        index[entry[0]] = static_cast<std::uint8_t>(i);
        image.palette.push_back(colour);
    }
    for (int y = 0; y < image.height; ++y) {
        const std::string& row = strings[static_cast<std::size_t>(1 + colours + y)];
        if (row.size() != static_cast<std::size_t>(image.width)) {
            throw std::runtime_error(path + ": row " + std::to_string(y) + " has the wrong width");
        }
        for (const char c : row) {
            const auto found = index.find(c);
            if (found == index.end()) {
                throw std::runtime_error(path + ": undefined colour '" + std::string(1, c) + "'");
            }
            image.indices.push_back(found->second);
        }
    }
    return image;
}

void writePng(const std::string& path, const Image& image) {
    std::vector<std::uint8_t> rgba;
    for (const std::uint8_t i : image.indices) {
        const Colour& c = image.palette[i];
        rgba.insert(rgba.end(),
                    {c.red, c.green, c.blue, static_cast<std::uint8_t>(c.transparent ? 0 : 255)});
    }
    if (!imageio::writePng(path, image.width, image.height, 4, rgba)) {
        throw std::runtime_error("cannot write " + path);
    }
}

void put16(std::vector<std::uint8_t>& out, unsigned value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    put16(out, value & 0xFFFFu);
    put16(out, value >> 16);
}

// One icon image: a 4-bit device-independent bitmap with its 1-bit transparency mask, rows
// bottom-up, each padded to four bytes.
std::vector<std::uint8_t> iconBitmap(const Image& image) {
    const auto width = static_cast<std::size_t>(image.width);
    const auto height = static_cast<std::size_t>(image.height);
    const std::size_t colourRow = (width * 4 + 31) / 32 * 4;
    const std::size_t maskRow = (width + 31) / 32 * 4;
    std::vector<std::uint8_t> out;
    put32(out, 40);
    put32(out, static_cast<std::uint32_t>(width));
    put32(out, static_cast<std::uint32_t>(height * 2)); // colour bits and mask together
    put16(out, 1);
    put16(out, 4);
    put32(out, 0);
    put32(out, static_cast<std::uint32_t>((colourRow + maskRow) * height));
    put32(out, 0);
    put32(out, 0);
    put32(out, 16);
    put32(out, 0);
    for (std::size_t i = 0; i < 16; ++i) {
        const Colour c = i < image.palette.size() ? image.palette[i] : Colour{};
        out.insert(out.end(), {c.blue, c.green, c.red, 0});
    }
    for (std::size_t y = height; y-- > 0;) {
        std::vector<std::uint8_t> row(colourRow, 0);
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint8_t i = image.indices[y * width + x];
            const std::uint8_t shown = image.palette[i].transparent ? 0 : i;
            row[x / 2] |= static_cast<std::uint8_t>(x % 2 == 0 ? shown << 4 : shown);
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    for (std::size_t y = height; y-- > 0;) {
        std::vector<std::uint8_t> row(maskRow, 0);
        for (std::size_t x = 0; x < width; ++x) {
            if (image.palette[image.indices[y * width + x]].transparent) {
                row[x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
            }
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

void writeIco(const std::string& path, const std::vector<Image>& images) {
    std::vector<std::uint8_t> out;
    put16(out, 0);
    put16(out, 1); // icon
    put16(out, static_cast<unsigned>(images.size()));
    std::vector<std::vector<std::uint8_t>> bitmaps;
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
    for (const Image& image : images) {
        bitmaps.push_back(iconBitmap(image));
        out.push_back(static_cast<std::uint8_t>(image.width));
        out.push_back(static_cast<std::uint8_t>(image.height));
        out.push_back(16); // colours
        out.push_back(0);
        put16(out, 1);
        put16(out, 4);
        put32(out, static_cast<std::uint32_t>(bitmaps.back().size()));
        put32(out, offset);
        offset += static_cast<std::uint32_t>(bitmaps.back().size());
    }
    for (const auto& bitmap : bitmaps) {
        out.insert(out.end(), bitmap.begin(), bitmap.end());
    }
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    if (!file) {
        throw std::runtime_error("cannot write " + path);
    }
}

} // namespace

int main(int argc, char* argv[]) {
    const std::string command = argc > 1 ? argv[1] : "";
    try {
        if (command == "png" && argc == 4) {
            writePng(argv[2], readXpm(argv[3]));
            return 0;
        }
        if (command == "ico" && argc >= 4) {
            std::vector<Image> images;
            for (int i = 3; i < argc; ++i) {
                images.push_back(readXpm(argv[i]));
                if (images.back().width > 255 || images.back().height > 255) {
                    throw std::runtime_error(std::string(argv[i]) + ": too large for an icon");
                }
            }
            writeIco(argv[2], images);
            return 0;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "icongen: %s\n", error.what());
        return 1;
    }
    std::fputs("usage: icongen png OUT.png IN.xpm | icongen ico OUT.ico IN.xpm...\n", stderr);
    return 2;
}
