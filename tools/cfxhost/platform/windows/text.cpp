/*
 * Converts between UTF-8 and UTF-16 and turns Windows error codes into text. Both conversions call
 * the system function twice, first to measure and then to fill a string of that size;
 * SystemMessage widens its argument on the way in and narrows the message on the way out.
 */
#include "platform/windows/text.h"

#include <cstdio>

namespace cfxhost {

std::wstring Widen(const std::string& utf8) {
  // The system call treats a zero size as an error, so empty text is answered here.
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring utf16(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, utf16.data(), length);
  return utf16;
}

std::string Narrow(const wchar_t* utf16, std::size_t length) {
  if (length == 0) return {};
  const int size = static_cast<int>(length);
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, utf16, size, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16, size, utf8.data(), bytes, nullptr, nullptr);
  return utf8;
}

std::string SystemMessage(DWORD code, const std::string& argument) {
  const std::wstring wide = Widen(argument);
  const DWORD_PTR arguments[] = {reinterpret_cast<DWORD_PTR>(wide.c_str())};
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0,
      reinterpret_cast<va_list*>(const_cast<DWORD_PTR*>(arguments)));
  std::string message;
  if (length > 0 && text != nullptr) message = Narrow(text, length);
  // The system allocated this buffer; after a failure it is still null, which LocalFree accepts.
  LocalFree(text);
  while (!message.empty() &&
         (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
    message.pop_back();
  }
  // Without a system text the number stands in: 99999 gives "error 99999".
  if (message.empty()) {
    char fallback[32];
    std::snprintf(fallback, sizeof fallback, "error %lu", static_cast<unsigned long>(code));
    message = fallback;
  }
  return message;
}

}  // namespace cfxhost
