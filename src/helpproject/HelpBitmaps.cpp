/*
 * Builds two small 16-colour BMP files as byte strings in memory. The marks are drawn as rows of
 * hex digits, and Bitmap16 turns such rows into headers, palette and packed pixels. The Put
 * helpers append numbers low byte first, whatever the machine's own byte order. A bad digit or a
 * row of another length throws, so no half-built bitmap is returned.
 */
#include "helpproject/HelpBitmaps.h"

#include <cstdint>

#include "toolkit/Exception.h"
#include "toolkit/text/Cp932.h"

namespace helpbitmaps {

namespace {
void Put16(std::string& s, std::uint16_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8);
}
void Put32(std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
int Nibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    throw tk::Exception(tk::Utf8ToCp932("ビットマップの画素が正しくありません"));
}
// The 16 colours of the standard palette as red, green, blue.
const std::uint8_t kPalette[16][3] = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                                      {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
                                      {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                                      {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
}  // namespace

std::string Bitmap16(const std::vector<std::string>& rows) {
    const std::uint32_t height = static_cast<std::uint32_t>(rows.size());
    const std::uint32_t width = height ? static_cast<std::uint32_t>(rows[0].size()) : 0;
    // Rounds a row up to whole 32-bit words: 19 pixels take 76 bits, (76 + 31) / 32 = 3 words, so
    // 12 bytes.
    const std::uint32_t stride = ((width * 4 + 31) / 32) * 4;
    // File header, information header and 16 palette entries of four bytes: 118. The 19 by 8 key
    // mark thus makes a file of 118 + 12 * 8 = 214 bytes.
    const std::uint32_t bitsOffset = 14 + 40 + 16 * 4;
    const std::uint32_t imageSize = stride * height;

    std::string s;
    s += "BM";
    Put32(s, bitsOffset + imageSize);
    Put16(s, 0);
    Put16(s, 0);
    Put32(s, bitsOffset);
    // Information header.
    Put32(s, 40);
    Put32(s, width);
    // A positive height declares the rows as stored bottom-up, which the pixel loop must match.
    Put32(s, height);
    Put16(s, 1);  // planes
    Put16(s, 4);  // bits per pixel
    Put32(s, 0);  // no compression
    Put32(s, imageSize);
    Put32(s, 3780);  // 96 dots per inch
    Put32(s, 3780);
    Put32(s, 16);
    Put32(s, 0);
    // Palette entries are stored blue, green, red, zero, the reverse of the order in kPalette.
    for (const auto& c : kPalette) {
        s += static_cast<char>(c[2]);
        s += static_cast<char>(c[1]);
        s += static_cast<char>(c[0]);
        s += '\0';
    }
    // The test comes before the decrement, so the unsigned counter ends after row 0, and a height
    // of 0 runs no pass.
    for (std::uint32_t r = height; r-- > 0;) {
        const std::string& row = rows[r];
        if (row.size() != width) throw tk::Exception(tk::Utf8ToCp932("ビットマップの行が正しくありません"));
        std::string line(stride, '\0');
        for (std::uint32_t x = 0; x < width; ++x) {
            const int v = Nibble(row[x]);
            // The left pixel of a pair takes the high half of the byte: "F2" gives 0xF0, then
            // 0xF2.
            line[x / 2] = static_cast<char>(line[x / 2] | (x % 2 ? v : v << 4));
        }
        s += line;
    }
    return s;
}

// Colours: F white ground, 3 olive and B yellow for the key, 0 black outline, 2 green arrow.
std::string KeyBitmap() {
    return Bitmap16({
        "FFFFFFFFFFFFFFFFFFF",
        "F0000FFFFFFFFFFFFFF",
        "03BB30FFFFFFFFFFFFF",
        "0BFFB3000000000000F",
        "0BFFB3BBBBBBBBBBB0F",
        "03BB30000000030303F",
        "F0000FFFFFFFF0F0F0F",
        "FFFFFFFFFFFFFFFFFFF",
    });
}

std::string RunningBitmap() {
    return Bitmap16({
        "F0FFFF",
        "F20FFF",
        "F220FF",
        "F2220F",
        "F2220F",
        "F220FF",
        "F20FFF",
        "F0FFFF",
    });
}

}  // namespace helpbitmaps
