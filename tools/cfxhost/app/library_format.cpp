/*
 * Tells from a library's header bytes whether its format or machine differs from this build's.
 * ForeignLibraryReason recognises ELF or PE, reads the machine number with Number and names it
 * through MachineName. Names, not numbers, are then compared, since each format numbers machines
 * its own way. Bytes that fit neither format give an empty reason.
 */
#include "app/library_format.h"

#include <cstdint>
#include <cstdio>

namespace cfxhost {

namespace {

enum class Format { kNone, kElf, kPe };

// A machine as each format numbers it (ELF's e_machine, PE's Machine), and its name.
struct Machine {
  unsigned elf;
  unsigned pe;
  const char* name;
};

// A name here must match kOwnMachine's spelling exactly, or a native library would be reported as
// foreign.
constexpr Machine kMachines[] = {
    {62, 0x8664, "x86-64"},      {3, 0x14c, "x86 (32-bit)"}, {183, 0xAA64, "ARM64"},
    {40, 0x1c4, "ARM (32-bit)"}, {243, 0x5064, "RISC-V"},    {21, 0, "PowerPC64"},
    {20, 0x1f0, "PowerPC"},      {22, 0, "s390x"},           {258, 0x6264, "LoongArch"},
    {8, 0x166, "MIPS"},
};

#if defined(__x86_64__) || defined(_M_X64)
constexpr const char* kOwnMachine = "x86-64";
#elif defined(__aarch64__) || defined(_M_ARM64)
constexpr const char* kOwnMachine = "ARM64";
#elif defined(__i386__) || defined(_M_IX86)
constexpr const char* kOwnMachine = "x86 (32-bit)";
#else
constexpr const char* kOwnMachine = nullptr;  // not told apart: the system's reason stands
#endif

#if defined(_WIN32)
constexpr Format kOwnFormat = Format::kPe;
constexpr const char* kOwnLibraries = "Windows DLLs";
#else
constexpr Format kOwnFormat = Format::kElf;
constexpr const char* kOwnLibraries = "Linux libraries (.so)";
#endif

// Past the end it gives 0; the cast keeps bytes above 0x7F from turning negative.
unsigned Byte(const std::string& bytes, std::size_t at) {
  return at < bytes.size() ? static_cast<unsigned char>(bytes[at]) : 0U;
}

// Little-endian unless `bigEndian`, as the format's header says.
unsigned long Number(const std::string& bytes, std::size_t at, int size, bool bigEndian = false) {
  unsigned long value = 0;
  for (int k = 0; k < size; ++k) {
    // Takes the most significant byte first: little-endian 64 86 reads 0x86, then 0x64, giving
    // 0x8664.
    const unsigned byte = Byte(bytes, at + static_cast<std::size_t>(bigEndian ? k : size - 1 - k));
    value = value << 8 | byte;
  }
  return value;
}

std::string MachineName(Format format, unsigned long number) {
  for (const Machine& machine : kMachines) {
    if ((format == Format::kElf ? machine.elf : machine.pe) == number) return machine.name;
  }
  char unknown[32];
  std::snprintf(unknown, sizeof unknown, "machine 0x%lx", number);
  return unknown;
}

}  // namespace

std::string ForeignLibraryReason(const std::string& bytes) {
  Format format = Format::kNone;
  unsigned long machine = 0;
  // The literal is split because \x would take the E as another hex digit. Twenty bytes are needed
  // to hold the two-byte machine number at offset 18.
  if (bytes.compare(0, 4,
                    "\x7f"
                    "ELF") == 0 &&
      bytes.size() >= 20) {
    format = Format::kElf;
    machine = Number(bytes, 18, 2, Byte(bytes, 5) == 2);  // e_ident[EI_DATA] 2: big-endian
  } else if (bytes.compare(0, 2, "MZ") == 0 && bytes.size() >= 0x40) {
    const unsigned long header = Number(bytes, 0x3C, 4);
    // The signature's length is given because a plain literal would end at its first NUL.
    if (header + 6 > bytes.size() || bytes.compare(header, 4, std::string("PE\0\0", 4)) != 0) {
      return "";
    }
    format = Format::kPe;
    machine = Number(bytes, header + 4, 2);
  }
  if (format == Format::kNone) return "";
  const std::string name = MachineName(format, machine);
  // Format is judged before machine, so a library of the other system is refused even when the
  // machine matches.
  if (format != kOwnFormat) {
    return std::string("it is a ") + (format == Format::kPe ? "Windows DLL" : "Linux library") +
           " for " + name + "; this cfxhost loads " + kOwnLibraries;
  }
  if (kOwnMachine == nullptr || name == kOwnMachine) return "";
  return "it is built for " + name + ", and this cfxhost runs on " + kOwnMachine;
}

}  // namespace cfxhost
