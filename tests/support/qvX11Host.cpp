/*
 * Queries windows over Xlib and writes a window's picture as a PNG built by hand. saveWindowPng
 * turns the server's pixels into RGB rows, compresses them with zlib and wraps them in the three
 * chunks a plain PNG needs. The other two functions read a window property and climb the window
 * tree; -1 and 0 are their answers for nothing found.
 */
#include "qvX11Host.h"

#include <zlib.h>

#include <cstdint>
#include <fstream>

namespace qvtest {

bool saveWindowPng(Display* display, Window w, const std::string& path)
{
    Window root = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (XGetGeometry(display, w, &root, &x, &y, &width, &height, &border, &depth) == 0) return false;
    XImage* image = XGetImage(display, w, 0, 0, width, height, AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    std::vector<uint8_t> raw;
    // One filter byte leads each row of three-byte pixels: 300 by 200 takes 200 * 901 = 180200
    // bytes.
    raw.reserve(size_t(height) * (width * 3 + 1));
    for (unsigned row = 0; row < height; ++row) {
        raw.push_back(0);
        for (unsigned col = 0; col < width; ++col) {
            const unsigned long p = XGetPixel(image, int(col), int(row));
            // The shifts take the pixel as 0xRRGGBB: 0x336699 becomes 51, 102, 153.
            raw.push_back(uint8_t((p >> 16) & 0xFF));
            raw.push_back(uint8_t((p >> 8) & 0xFF));
            raw.push_back(uint8_t(p & 0xFF));
        }
    }
    XDestroyImage(image);
    // compressBound gives the worst case; compress2 replaces it with the size used, to which the
    // buffer is then cut.
    uLongf packedSize = compressBound(raw.size());
    std::vector<uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), raw.size(), 6) != Z_OK) return false;
    packed.resize(packedSize);
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Numbers go out most significant byte first. The length counts the body alone, while the CRC
    // covers type and body.
    auto chunk = [&](const char* type, const std::vector<uint8_t>& body) {
        const uint32_t n = static_cast<uint32_t>(body.size());
        for (int i = 3; i >= 0; --i) png.push_back(uint8_t(n >> (8 * i)));
        std::vector<uint8_t> crcInput(type, type + 4);
        crcInput.insert(crcInput.end(), body.begin(), body.end());
        png.insert(png.end(), crcInput.begin(), crcInput.end());
        const uint32_t crc = static_cast<uint32_t>(crc32(0, crcInput.data(), static_cast<uInt>(crcInput.size())));
        for (int i = 3; i >= 0; --i) png.push_back(uint8_t(crc >> (8 * i)));
    };
    std::vector<uint8_t> header;
    for (uint32_t v : {width, height})
        for (int i = 3; i >= 0; --i) header.push_back(uint8_t(v >> (8 * i)));
    // Eight bits per sample, colour type 2 (RGB), then the standard compression and filter methods
    // and no interlacing.
    header.insert(header.end(), {8, 2, 0, 0, 0});
    chunk("IHDR", header);
    chunk("IDAT", packed);
    chunk("IEND", {});
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(png.data()), static_cast<long>(png.size()));
    // Closing first flushes the buffer, so a late write error still reaches the result.
    file.close();
    return !file.fail();
}

long windowPid(Display* display, Window window)
{
    const Atom property = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr) {
        // Xlib hands out format 32 items as longs, even where a long has 64 bits.
        if (count == 1 && format == 32) pid = *reinterpret_cast<long*>(data);
        XFree(data);
    }
    return pid;
}

Window frameOf(Display* display, Window w)
{
    for (int depth = 0; depth < 64 && w != 0; ++depth) {
        Window root = 0, parent = 0, *list = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, w, &root, &parent, &list, &count) == 0) return 0;
        if (list != nullptr) XFree(list);
        // A top-level window that no manager has reparented is the root's child itself and is
        // returned unchanged.
        if (parent == root || parent == 0) return w;
        w = parent;
    }
    return 0;
}

}  // namespace qvtest
