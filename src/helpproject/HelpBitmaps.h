#pragma once
#include <string>
#include <vector>

// The two marks of the member lists as 16-colour Windows bitmap files, built in memory.
namespace helpbitmaps {

// A 4-bit bitmap file (standard 16-colour palette, rows stored bottom-up, each padded to four
// bytes) from rows of hex digits, one palette index per pixel, top row first. All rows must
// have the same length.
std::string Bitmap16(const std::vector<std::string>& rows);

std::string KeyBitmap();      // 19 by 8: the key mark ("Key.bmp")
std::string RunningBitmap();  // 6 by 8: the run-time mark ("Running.bmp")

}  // namespace helpbitmaps
