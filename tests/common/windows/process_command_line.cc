// Prints the command line of every running process with the given program
// name, one line each, as process lists read it: from the process's own
// memory (its process parameters), not from anything the process reports.
// usage: process_command_line <name.exe>
#include <windows.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Follows pointers from the process's PEB to its parameters and on to the text. They are addresses
// in the other process, so each step copies memory with ReadProcessMemory instead of
// dereferencing. `text` changes only on success.
bool ReadCommandLine(DWORD pid, std::wstring* text) {
  HANDLE process = ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
  if (process == nullptr) return false;
  PROCESS_BASIC_INFORMATION basic{};
  ULONG got = 0;
  PEB peb{};
  RTL_USER_PROCESS_PARAMETERS parameters{};
  bool ok = ::NtQueryInformationProcess(process, ProcessBasicInformation, &basic, sizeof basic, &got) >= 0 &&
            ::ReadProcessMemory(process, basic.PebBaseAddress, &peb, sizeof peb, nullptr) &&
            ::ReadProcessMemory(process, peb.ProcessParameters, &parameters, sizeof parameters, nullptr);
  if (ok) {
    // Length counts bytes, not characters: 20 bytes are 10 wchar_t. No terminator is counted.
    std::vector<wchar_t> buffer(parameters.CommandLine.Length / sizeof(wchar_t));
    ok = buffer.empty() || ::ReadProcessMemory(process, parameters.CommandLine.Buffer, buffer.data(),
                                               parameters.CommandLine.Length, nullptr);
    if (ok) text->assign(buffer.begin(), buffer.end());
  }
  ::CloseHandle(process);
  return ok;
}

}  // namespace

// Returns 0 when at least one line was printed, 1 when none was, and 2 for wrong arguments or a
// failed snapshot.
int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 2;
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the size is set beforehand.
  entry.dwSize = sizeof entry;
  int found = 0;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
    if (::lstrcmpiW(entry.szExeFile, argv[1]) != 0) continue;
    std::wstring text;
    // A process may have ended since the snapshot or refuse access; it is passed over and not
    // counted.
    if (!ReadCommandLine(entry.th32ProcessID, &text)) continue;
    // The first call only measures the UTF-8 length, the second fills the string.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string utf8(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &utf8[0], size, nullptr, nullptr);
    std::printf("%s\n", utf8.c_str());
    ++found;
  }
  ::CloseHandle(snapshot);
  return found > 0 ? 0 : 1;
}
