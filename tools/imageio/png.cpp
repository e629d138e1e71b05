// PNG files through libpng's simplified interface.
#include "imageio.h"

#include <png.h>

#include <cstdio>
#include <memory>

namespace imageio {

namespace {

// Shared end of both writers, which check sizes first, since libpng gets bare pointers here.
// Opening with "wb" empties an existing file before anything is encoded. The row stride of 0 lets
// libpng work it out from width and format, so rows must be packed without padding; `colormap` is
// null for formats without a palette.
bool write(const std::string& path, png_image& image, const void* pixels, const void* colormap) {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"),
                                                               std::fclose);
    if (!file) {
        return false;
    }
    const bool written = png_image_write_to_stdio(&image, file.get(), 0, pixels, 0, colormap) != 0;
    png_image_free(&image);
    return written;
}

// libpng needs the version set and the remaining fields zeroed before it takes the struct.
png_image describe(int width, int height, png_uint_32 format) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = format;
    return image;
}

// Sizes below 1 count as no area, so a negative number is never cast to a huge unsigned one; the
// writers refuse 0.
std::size_t area(int width, int height) {
    return width < 1 || height < 1
               ? 0
               : static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

} // namespace

bool writePng(const std::string& path, int width, int height, int channels,
              const std::vector<std::uint8_t>& pixels) {
    // The buffer must match exactly: 2 x 2 in RGB takes 12 bytes, in RGBA 16.
    if (area(width, height) == 0 || (channels != 3 && channels != 4) ||
        pixels.size() != area(width, height) * static_cast<std::size_t>(channels)) {
        return false;
    }
    png_image image = describe(width, height, channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB);
    return write(path, image, pixels.data(), nullptr);
}

bool writeIndexedPng(const std::string& path, int width, int height,
                     const std::vector<std::uint8_t>& palette,
                     const std::vector<std::uint8_t>& indices) {
    const std::size_t colours = palette.size() / 4;
    // The remainder test catches a palette cut off inside a colour: 10 bytes divide to 2 colours
    // but leave 2 bytes over.
    if (area(width, height) == 0 || indices.size() != area(width, height) || colours == 0 ||
        colours > 256 || palette.size() % 4 != 0) {
        return false;
    }
    // An index must name an existing entry: with 4 colours, 3 passes and 4 is refused.
    for (const std::uint8_t index : indices) {
        if (index >= colours) {
            return false;
        }
    }
    png_image image = describe(width, height, PNG_FORMAT_RGBA_COLORMAP);
    image.colormap_entries = static_cast<png_uint_32>(colours);
    return write(path, image, indices.data(), palette.data());
}

bool readPng(const std::string& path, int& width, int& height, std::vector<std::uint8_t>& pixels,
             std::string& error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        error = image.message;
        return false;
    }
    // The first call has read only the header. Setting the format before the second makes libpng
    // convert grey, palette or 16-bit images to 8-bit RGB, and PNG_IMAGE_SIZE depends on it, so
    // this must precede the resize.
    image.format = PNG_FORMAT_RGB;
    pixels.resize(PNG_IMAGE_SIZE(image));
    // On failure here `pixels` has already been resized, while `width` and `height` keep the
    // caller's values.
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
        error = image.message;
        png_image_free(&image);
        return false;
    }
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    return true;
}

} // namespace imageio
