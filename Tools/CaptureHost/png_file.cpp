#include "png_file.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include <png.h>

namespace framelynx::capture_host {

namespace {

// libpng reports errors by longjmp; the message is kept for the caller.
struct ErrorState {
    std::string message;
};

void OnPngError(png_structp png, png_const_charp message)
{
    static_cast<ErrorState*>(png_get_error_ptr(png))->message = message;
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// Everything libpng touches between setjmp and longjmp lives outside the function that calls
// setjmp, so no local variable is left indeterminate by the jump.
struct PngWrite {
    std::FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<png_bytep> rows;
    ErrorState error;

    ~PngWrite()
    {
        if (png)
            png_destroy_write_struct(&png, info ? &info : nullptr);
        if (file)
            std::fclose(file);
    }
};

// Runs the libpng calls; false after a libpng error (the message is in write.error).
bool Encode(PngWrite& write, LONG width, LONG height)
{
    if (setjmp(png_jmpbuf(write.png)))
        return false;
    png_init_io(write.png, write.file);
    png_set_IHDR(write.png, write.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(write.png, kPngCompressionLevel);
    png_write_info(write.png, write.info);
    // The rows hold B, G, R, X: libpng drops the filler after each pixel and swaps B and R.
    png_set_filler(write.png, 0, PNG_FILLER_AFTER);
    png_set_bgr(write.png);
    png_write_image(write.png, write.rows.data());
    png_write_end(write.png, nullptr);
    return true;
}

}  // namespace

std::string WriteFramePng(const std::string& path, const uint8_t* bgrx, LONG width, LONG height, bool lastRowFirst)
{
    if (!bgrx || width <= 0 || height <= 0)
        return "there is no picture to write";
    const std::string partial = path + ".part";
    PngWrite write;
    write.file = std::fopen(partial.c_str(), "wb");
    if (!write.file)
        return "cannot create " + partial + ": " + std::strerror(errno);
    write.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &write.error, OnPngError, OnPngWarning);
    write.info = write.png ? png_create_info_struct(write.png) : nullptr;
    if (!write.info) {
        std::remove(partial.c_str());
        return "out of memory for the PNG encoder";
    }
    const size_t stride = static_cast<size_t>(width) * 4;
    write.rows.resize(static_cast<size_t>(height));
    for (LONG row = 0; row < height; ++row) {
        const LONG source = lastRowFirst ? height - 1 - row : row;
        write.rows[static_cast<size_t>(row)] = const_cast<png_bytep>(bgrx + stride * static_cast<size_t>(source));
    }
    bool encoded = Encode(write, width, height);
    const bool closed = std::fclose(std::exchange(write.file, nullptr)) == 0;
    if (!encoded || !closed) {
        std::remove(partial.c_str());
        return "cannot write " + path + ": " + (encoded ? std::string(std::strerror(errno)) : write.error.message);
    }
    if (std::rename(partial.c_str(), path.c_str()) != 0) {
        const std::string reason = std::strerror(errno);
        std::remove(partial.c_str());
        return "cannot rename " + partial + " to " + path + ": " + reason;
    }
    return {};
}

}  // namespace framelynx::capture_host
