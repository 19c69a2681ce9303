#include "formats/text_encoding.h"

#include "errors/errors.h"

namespace cfxhost {
namespace {

// The wide encoding that `bytes` begin in, or null. Only a file with a NUL byte among its first
// eight counts, a NUL that cfxhost would refuse anyway, so that no file it could read (a CSV
// whose first field begins with the bytes of a byte-order mark, say) is taken for a wide one;
// without a mark, only text whose first two characters are ASCII, padded with NUL bytes.
const char* WideEncoding(std::string_view b) {
  if (b.substr(0, 8).find('\0') == std::string_view::npos) return nullptr;
  const auto at = [&](std::size_t k) {
    return k < b.size() ? static_cast<unsigned char>(b[k]) : -1;
  };
  const auto ascii = [&](std::size_t k) { return at(k) > 0 && at(k) < 0x80; };
  if (at(0) == 0xFF && at(1) == 0xFE)
    return at(2) == 0 && at(3) == 0 ? "UTF-32 (little-endian)" : "UTF-16 (little-endian)";
  if (at(0) == 0xFE && at(1) == 0xFF) return "UTF-16 (big-endian)";
  if (at(0) == 0 && at(1) == 0 && at(2) == 0xFE && at(3) == 0xFF) return "UTF-32 (big-endian)";
  if (ascii(0) && at(1) == 0 && at(2) == 0 && at(3) == 0 && ascii(4)) {
    return "UTF-32 (little-endian)";
  }
  if (at(0) == 0 && at(1) == 0 && at(2) == 0 && ascii(3)) return "UTF-32 (big-endian)";
  if (ascii(0) && at(1) == 0 && ascii(2) && at(3) == 0) return "UTF-16 (little-endian)";
  if (at(0) == 0 && ascii(1) && at(2) == 0 && ascii(3)) return "UTF-16 (big-endian)";
  return nullptr;
}

}  // namespace

void RefuseWideText(std::string_view bytes, const std::string& fileName) {
  const char* encoding = WideEncoding(bytes);
  if (encoding == nullptr) return;
  const std::string name = std::string(encoding).substr(0, 6);  // "UTF-16" or "UTF-32"
  throw BadUseOrInput(std::string("the file is ") + encoding +
                          " text, and cfxhost reads UTF-8: convert it first, such as with "
                          "iconv -f " +
                          name +
                          " -t UTF-8, or in PowerShell with "
                          "Get-Content FILE | Set-Content -Encoding utf8 NEWFILE",
                      fileName);
}

}  // namespace cfxhost
